#include "nucleus/statement_parser.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "common/decimal_number.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "nucleus/dummy_task.h"
#include "nucleus/key_domains.h"
#include "nucleus/statement_files.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"

namespace qnw {
namespace {

constexpr int kMaxPairs = 9999;

struct BodyRegistry {
    BodyRegistry() { bodies["DUMMY"] = RunDummy; }
    std::mutex mutex;
    std::map<std::string, TaskBody> bodies;
};
BodyRegistry& Registry() {
    static BodyRegistry registry;
    return registry;
}

// Guards the command counter and the parameter-file writes that follow each increment.
std::mutex g_command_mutex;
std::mutex g_writer_mutex;
ParameterFileWriter g_writer;

std::string Format(const char* format, const std::string& arg) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, arg.c_str());
    return buffer;
}

// A word of the statement as an error line quotes it: long ones are cut with "...".
std::string ShortWord(const std::string& word) {
    constexpr std::size_t kShown = 24;
    return word.size() <= kShown ? word : word.substr(0, kShown - 3) + "...";
}

}  // namespace

bool RegisterTaskBody(const std::string& keyword, TaskBody body) {
    if (!FindOperation(keyword)) return false;
    BodyRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.bodies[keyword] = std::move(body);
    return true;
}

TaskBody FindTaskBody(const std::string& keyword) {
    BodyRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.bodies.find(keyword);
    return it == r.bodies.end() ? TaskBody() : it->second;
}

void ResetTaskBodies() {
    BodyRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.bodies.clear();
    r.bodies["DUMMY"] = RunDummy;
}

void SetParameterFileWriter(ParameterFileWriter writer) {
    std::lock_guard<std::mutex> lock(g_writer_mutex);
    g_writer = std::move(writer);
}

int SaveParameterFile(const ParameterSet& set, int mode) {
    ParameterFileWriter writer;
    {
        std::lock_guard<std::mutex> lock(g_writer_mutex);
        writer = g_writer;
    }
    return writer ? writer(set, mode) : 0;
}

int TakeCommandNumber() {
    std::lock_guard<std::mutex> lock(g_command_mutex);
    int number = 0;
    ParameterSet snapshot;
    ModifyCurrentParameters([&](ParameterSet& set) {
        number = ++set.numcom;
        snapshot = set;
    });
    if (!IsCommandLineBatch()) {
        SaveParameterFile(snapshot, 1);
        SaveParameterFile(snapshot, 2);
    }
    return number;
}

void GiveBackCommandNumber(int number) {
    std::lock_guard<std::mutex> lock(g_command_mutex);
    ModifyCurrentParameters([&](ParameterSet& set) {
        if (set.numcom == number) --set.numcom;
    });
}

int ParseTaskStatement(TaskRun& run) {
    run.CommandNumber.store(TakeCommandNumber());
    run.Parameters = CurrentParameters();
    ResetTaskParameters(run);

    std::string statement = run.Statement();
    RemoveLineBreaks(statement);

    std::string keyword;
    int result = kParseNoKeyword;
    int bad_key = 0;
    run.SetKeyword("");
    run.SetMenuCode("");
    // The first value the statement cannot be run with, in the order of its words: a
    // number key whose text is not wholly a finite number, a word without "=" (most
    // often a blank inside a name, which would cut the name and drop every key after
    // it), a name longer than its slot (cut, it would open or overwrite another file).
    int fault = kParseReady;
    std::string faultKey, faultText;
    std::optional<DomainRefusal> domainRefusal;
    auto noteFault = [&](int kind, const std::string& key, const std::string& text) {
        if (fault != kParseReady) return;
        fault = kind;
        faultKey = key;
        faultText = text;
    };
    if (GetToken(0, statement, keyword) == 0) {
        PresetAbsentKeys(run);
        // A comment's words are free text.
        const bool comment = keyword == "//";
        std::string token, name, text, previous = keyword;
        float number = 0.0f;
        for (int i = 1; i <= kMaxPairs; ++i) {
            if (GetToken(i, statement, token) != 0) break;
            if (ParseKeyValue(token, name, number, text) != 0) {
                if (comment) break;
                noteFault(kParseStrayWord, previous, token);
                continue;
            }
            previous = name;
            const int index = FindKey(name);
            if (index < 0) continue;
            const KeyEntry& key = KeyTable()[static_cast<std::size_t>(index)];
            if (key.target == KeyTarget::kNumber) {
                const std::size_t slot = static_cast<std::size_t>(key.slot);
                if (ReadWholeStatementNumber(text, number)) {
                    // Kept as spelled as well: a whole key is judged by every digit.
                    double exact = 0.0;
                    if (ReadDecimal(text, exact) != DecimalRead::kValue) exact = number;
                    run.ParamExact[slot] = exact;
                    run.ParamSpelling[slot] = text;
                } else {
                    if (!comment) noteFault(kParseBadNumber, name, text);
                    run.ParamSpelling[slot].clear();
                }
                run.ParamValues[slot] = number;
            } else {
                if (text.size() > kStringSlotWidth && !comment)
                    noteFault(kParseValueTooLong, name, text);
                run.ParamStrings[static_cast<std::size_t>(key.slot)] =
                    text.substr(0, kStringSlotWidth);
            }
            run.KeyPresent[static_cast<std::size_t>(index)] = 1;
        }
        result = CheckOperation(run, keyword, bad_key);
        // A value fault explains a key that seems missing after it, so it comes first.
        if (result == kParseReady || result == kParseMissingKey) {
            if (fault != kParseReady) result = fault;
        }
        // The files the statement names are declared first: an output that would replace
        // a file the run reads or the session keeps is refused, whatever else the
        // statement holds, before any file is made.
        if (result == kParseReady && (DeclareStatementFiles(run) != 0 || CheckStatementOutputs(run) != 0))
            result = kParseFileRefused;
        // The parameter set the run has taken holds numbers it can run with: a field the
        // file gives as "nan" or "inf" is named before anything is made, whatever the
        // keyword (a comment runs nothing).
        if (result == kParseReady && keyword != "//") {
            domainRefusal = CheckParameterFields(run.Parameters);
            if (domainRefusal) result = kParseBadValue;
        }
        // Every value the body will run with lies in its key's domain before it starts.
        if (result == kParseReady) {
            domainRefusal = CheckStatementDomains(run);
            if (domainRefusal) result = kParseBadValue;
        }
    }

    // The book and the first log lines come once the operation is known, so that they
    // carry this statement's menu code.
    if (run.Slot() != kBatchSlot) {
        OpenTaskBook(run);
        AppendTaskBookLine(run, statement, kBookStartTask);
    }
    LogEvent(run, "", kEventStarted);
    LogEvent(run, statement, kEventMacro);

    char line[96];
    switch (result) {
        case kParseUnknownKeyword:
            SetTaskErrorText(run, "The following operation code of the macro is incorrect...",
                             run.Keyword(), "The batch will abort...");
            break;
        case kParseMissingKey:
            std::snprintf(line, sizeof line, "Syntax macro error task %d", run.Slot() + 1);
            SetTaskErrorText(run, line, run.Keyword(),
                             Format("parameter \"%s\" is missing", KeyName(bad_key)));
            break;
        case kParseValueTooLong:
            std::snprintf(line, sizeof line, "The value of \"%s\" is longer than %zu characters",
                          faultKey.c_str(), kStringSlotWidth);
            SetTaskErrorText(run, line, run.Keyword(), "Use a shorter directory or file name");
            break;
        case kParseBadNumber:
            std::snprintf(line, sizeof line, "The value of \"%s\" is not a finite number",
                          faultKey.c_str());
            SetTaskErrorText(run, line, run.Keyword(),
                             Format("%s : give a number such as 12 or -0.5",
                                    faultKey + "=" + ShortWord(faultText))
                                 .substr(0, kErrorHintWidth));
            break;
        case kParseStrayWord:
            std::snprintf(line, sizeof line, "The word \"%s\" after \"%s\" has no \"=\"",
                          ShortWord(faultText).c_str(), faultKey.c_str());
            SetTaskErrorText(run, line, run.Keyword(),
                             "A name holds no blank: every key is written key=value");
            break;
        case kParseBadValue:
            SetTaskErrorText(run, domainRefusal->message, domainRefusal->shown, domainRefusal->hint);
            break;
        case kParseNoKeyword:
            SetTaskErrorText(run, "impossible to find the operation code of the macro...", "",
                             "The batch will abort...");
            break;
        default: break;
    }
    return result;
}

int RunTaskStatement(TaskRun& run) {
    const std::string keyword = run.Keyword();
    if (keyword == "//") return 0;
    if (!FindOperation(keyword)) {
        SetTaskErrorText(run, "The following operation code of the macro is incorrect...",
                         keyword, "The batch will abort...");
        return 1;
    }
    TaskBody body = FindTaskBody(keyword);
    if (!body) {
        SetTaskErrorText(run, "This function is not available in this version", keyword,
                         "No task body is built for this operation");
        return 1;
    }
    return body(run);
}

int ParseTaskStatement(int slot) {
    TaskRunPtr run = CurrentRun(slot);
    if (!run) return kParseNoKeyword;
    return ParseTaskStatement(*run);
}

int RunTaskStatement(int slot) {
    TaskRunPtr run = CurrentRun(slot);
    if (!run) return 1;
    return RunTaskStatement(*run);
}

}  // namespace qnw

#include "nucleus/statement_parser.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "common/parameter_set.h"
#include "common/session.h"
#include "nucleus/dummy_task.h"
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
    std::string tooLong;  // the first key whose name does not fit its slot
    if (GetToken(0, statement, keyword) == 0) {
        PresetAbsentKeys(run);
        std::string token, name, text;
        float number = 0.0f;
        for (int i = 1; i <= kMaxPairs; ++i) {
            if (GetToken(i, statement, token) != 0) break;
            if (ParseKeyValue(token, name, number, text) != 0) break;
            const int index = FindKey(name);
            if (index < 0) continue;
            const KeyEntry& key = KeyTable()[static_cast<std::size_t>(index)];
            if (key.target == KeyTarget::kNumber) {
                run.ParamValues[static_cast<std::size_t>(key.slot)] = number;
            } else {
                if (text.size() > kStringSlotWidth && tooLong.empty()) tooLong = name;
                run.ParamStrings[static_cast<std::size_t>(key.slot)] =
                    text.substr(0, kStringSlotWidth);
            }
            run.KeyPresent[static_cast<std::size_t>(index)] = 1;
        }
        result = CheckOperation(run, keyword, bad_key);
        // A cut name would open or overwrite another file than the one written.
        if (result == kParseReady && !tooLong.empty()) result = kParseValueTooLong;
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
                          tooLong.c_str(), kStringSlotWidth);
            SetTaskErrorText(run, line, run.Keyword(), "Use a shorter directory or file name");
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
    // Two outputs of the statement with one name are refused before the body makes any.
    if (CheckStatementOutputs(run) != 0) return 1;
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

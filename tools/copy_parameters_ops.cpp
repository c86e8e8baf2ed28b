#include "tools/copy_parameters_ops.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/data_file_format.h"
#include "common/data_file_stream.h"
#include "common/file_table.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {

DialogOutcome<CopyParValues> ExecuteCopyPar(const CopyParFields& f, int lastOper) {
    const MaybeRefusal refusal = FirstRefusal(
        [&] {
            return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown);
        },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); });
    if (refusal) return *refusal;
    return CopyParValues{f.inputName, f.outputName, f.checkedOper < 0 ? lastOper : f.checkedOper};
}

std::string BuildCopyParMacro(const CopyParValues& v) {
    return StatementBuilder("COPYPAR")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" oper=%d", v.oper)
        .End();
}

bool CopyParRange(int oper, int& fromEnd, int& count) {
    switch (oper) {
        case kCopyParametersAndComment: fromEnd = kTrailerBytes, count = kTrailerBytes; return true;
        case kCopyParametersOnly: fromEnd = kTrailerBytes, count = kVariablesBytes; return true;
        case kCopyCommentOnly: fromEnd = kCommentBytes, count = kCommentBytes; return true;
        default: return false;
    }
}

int RunCopyPar(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string reference = body.Name(kFinSlot);
    const std::string target = body.Name(kFoutSlot);
    const int oper = body.Int(kCopyOperSlot);
    int fromEnd = 0, count = 0;
    // A replayed statement may carry any code: it names no part of the trailer.
    if (!CopyParRange(oper, fromEnd, count))
        return body.Fail("Invalid copy operation", Format("oper=%d", oper),
                         "0 parameters and comments, 1 parameters only, 2 comments only");

    int kinds[2] = {0, 0};
    const char* openMessages[2] = {"Error opening the reference file",
                                   "Error opening the file to modify"};
    const std::string* names[2] = {&reference, &target};
    // The file to modify is changed on a copy that takes its name in Finish: a write that
    // fails part-way leaves the user's file as it was.
    for (int i = 0; i < 2; ++i) {
        std::string shown, text;
        const int code = i == 0 ? OpenDataFile(run, i, *names[i], kinds[i], shown, text)
                                : OpenDataFileForUpdate(run, i, *names[i], kinds[i], shown, text);
        if (code != 0)
            return body.Fail(openMessages[i], *names[i], text.empty() ? KxeErrorText(code) : text);
    }
    if (kinds[0] != kinds[1])
        return body.Fail("Files are not coherent !",
                         Format("File #1 is %dD while file #2 is %dD", kinds[0], kinds[1]), "");
    // Old NQ2/NQ3 files keep their parameters in a companion text file and have no
    // trailer; a file of the other byte order holds its words reversed: copying either
    // way would write garbage into the other file's header.
    for (int i = 0; i < 2; ++i) {
        TFileEntry entry;
        KxeGetEntry(run.FileTable, i, entry);
        if (entry.format != kCurrentFormat)
            return body.Fail("Parameters are copied between QN2/QN3 files only", *names[i],
                             Format("File #%d is an old NQ2/NQ3 file", i + 1));
        if (entry.swapped)
            return body.Fail("Parameters are copied between QN2/QN3 files only", *names[i],
                             Format("File #%d is of the other byte order", i + 1));
    }

    run.Checkpoint();
    std::unique_ptr<DataFileStream> source = DataFileStream::OpenExisting(reference);
    const std::int64_t sourceLength = source ? source->Length() : -1;
    if (sourceLength <= 0) return body.Fail("Length of file #1 is not coherent", "", "");
    TFileEntry copy;
    KxeGetEntry(run.FileTable, 1, copy);
    std::unique_ptr<DataFileStream> destination = DataFileStream::OpenExisting(copy.name);
    const std::int64_t destinationLength = destination ? destination->Length() : -1;
    if (destinationLength <= 0) return body.Fail("Length of file #2 is not coherent", "", "");
    if (!source->Seek(sourceLength - fromEnd))
        return body.Fail("Impossible to position file #1 pointer", "", "");
    if (!destination->Seek(destinationLength - fromEnd))
        return body.Fail("Impossible to position file #2 pointer", "", "");
    std::vector<char> bytes(static_cast<std::size_t>(count));
    if (source->Read(bytes) != count)
        return body.Fail("Impossible to read file #1 parameters/comments", "", "");
    // The close is part of the write: data that never reaches the disk is not copied.
    errno = 0;
    if (!destination->Write(bytes) || !destination->Close()) {
        const int error = errno != 0 ? errno : EIO;
        return body.Fail("Impossible to copy parameters/comments into file #2", target, std::strerror(error));
    }
    source->Close();
    return body.Finish();
}

}  // namespace qnw

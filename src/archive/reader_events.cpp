// The run's usual answers to what the archive reader meets.
#include "archive/reader_events.h"

#include "core/error_state.h"
#include "core/front_end.h"
#include "core/string_table.h"

namespace {

class StandardEvents : public ArchiveReaderEvents {
 public:
  // Only reports and records exit codes; ending the run in the fatal cases is left to the reader.
  // ReportText goes silent once the run is cancelled, while the exit codes below are still set.
  void Problem(ArchiveProblem problem, const char* name) override {
    switch (problem) {
      case ArchiveProblem::CannotOpen:
        ReportText(kTextCannotOpen, name);
        break;
      case ArchiveProblem::UnknownFormat:
      case ArchiveProblem::FatalUnknownFormat:  // the reader then ends the run
        ReportText(kTextUnknownFormat);
        break;
      case ArchiveProblem::MainHeaderCorrupt:
        ReportText(kTextArchiveHeaderCorrupt);
        break;
      case ArchiveProblem::NewerEncryption:
        // Only the exit code changes; no message is logged for this case.
        SetExitCode(kExitWarning);
        break;
      case ArchiveProblem::HeaderPasswordDeclined:  // the reader ends the run as cancelled
        break;
      case ArchiveProblem::FileHeaderCorrupt:
        SetExitCode(kExitWarning);
        ReportText(kTextFileHeaderCorrupt, name);
        break;
      case ArchiveProblem::DamagedHeaderChain:
        ReportText(kTextFileHeaderCorrupt, "???");
        SetExitCode(kExitCrc);
        break;
      case ArchiveProblem::UnexpectedEnd:
        ReportText(kTextUnexpectedEnd);
        SetExitCode(kExitWarning);
        break;
      case ArchiveProblem::WrongHeaderPassword:
        ReportText(kTextEncryptedCrcFailed, name);
        SetExitCode(kExitCrc);
        break;
    }
  }

  // Declines whenever the silent default front end is installed, since its AskPassword answers
  // false.
  bool AskHeaderPassword(const char* archiveName, char* password) override {
    return CurrentFrontEnd().AskPassword(PasswordKind::Headers, archiveName, password);
  }
};

}  // namespace

ArchiveReaderEvents& StandardReaderEvents() {
  // One shared instance, built on first use.
  static StandardEvents events;
  return events;
}

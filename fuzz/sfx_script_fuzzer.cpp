// The self-extractor script over any comment: every pass runs over a recording host that
// also does what the Windows side does with the portable pieces (splitting program commands,
// planning shortcuts), and checks that nothing unsafe or over-long is handed on.
// An optional first line "CMD:<command line>" goes through the command-line parser first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/sfx_actions.h"
#include "frontend/sfx_command_line.h"
#include "frontend/sfx_script.h"
#include "fuzz_support.h"
#include "platform/memory.h"
#include "support/recording_script_host.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

class CheckingHost : public RecordingScriptHost {
 public:
  void RunProgram(char* command, bool presetup) override {
    // RunProgram's whole command must stay under a fixed bound, 1014 + 1 + kNameBufferSize. When
    // SplitProgramCommand accepts it, the file part and the parameter part must each also fit a
    // name buffer. Require aborts otherwise.
    Require(std::strlen(command) < 1014 + 1 + kNameBufferSize, "command length");
    ProgramCommand split;
    if (SplitProgramCommand(command, &split)) {
      Require(std::strlen(split.file) < kNameBufferSize, "program file");
      Require(std::strlen(split.parameters) < kNameBufferSize, "program parameters");
    }
    RecordingScriptHost::RunProgram(command, presetup);
  }
  void DeleteMatching(const char* mask) override {
    Require(IsSafeDeleteMask(mask), "unsafe Delete mask handed on");
    RecordingScriptHost::DeleteMatching(mask);
  }
  void CreateShortcutFromFields(char* const fields[6]) override {
    for (int i = 0; i < 6; i++) Require(std::strlen(fields[i]) < kScriptLineSize, "field length");
    ShortcutPlan plan;
    // PlanShortcut receives Exists with this host as its context, so its existence checks see the
    // host's existing list. The link checks below run only when a plan is produced.
    if (PlanShortcut(fields, "C:\\Users\\Desktop", &plan, Exists, this)) {
      // 17 is the length of the prefix "C:\Users\Desktop\" written with single backslashes (2 + 6
      // + 8 + 1 characters), so the link file must lie directly under that folder or deeper.
      Require(std::strncmp(plan.linkFile, "C:\\Users\\Desktop\\", 17) == 0, "link outside");
      Require(fields[2][0] == 0 || StaysInsideFolder(fields[2]), "link folder climbs");
    }
    RecordingScriptHost::CreateShortcutFromFields(fields);
  }

 private:
  // Adapts the host's PathExists to the plain callback form, with the context pointer carrying the
  // host.
  static bool Exists(const char* path, void* context) {
    return static_cast<CheckingHost*>(context)->PathExists(path);
  }
};

// Every pass is run in this order over one state and one host, so later passes see what earlier
// ones set.
const ScriptPass kPasses[] = {
    ScriptPass::Early,          ScriptPass::Display,          ScriptPass::License,
    ScriptPass::AfterLicense,   ScriptPass::BeforeExtraction, ScriptPass::CleanDestination,
    ScriptPass::AfterExtraction, ScriptPass::AfterDialog};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartRun();
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.c_str();  // the comment ends at its first zero byte

  SfxState state;
  // A line shorter than four characters compares unequal and skips the command-line step.
  if (input.compare(0, 4, "CMD:") == 0) {
    size_t end = input.find_first_of("\r\n");
    // end cannot be below 4, because the first four characters are "CMD:" and hold no line break.
    // When no break follows, the rest of the input is the command line.
    std::string line = input.substr(4, end == std::string::npos ? std::string::npos : end - 4);
    ParseSfxCommandLine(line.c_str(), state);
    Require(std::strlen(state.commandTail) < kNameBufferSize, "tail length");
    // Only the first break character is removed, so after "\r\n" the script starts with the "\n".
    input = end == std::string::npos ? std::string() : input.substr(end + 1);
  }
  // The copy includes the terminating zero, and commentLength excludes it.
  state.comment = static_cast<char*>(MemAlloc(input.size() + 1));
  std::memcpy(state.comment, input.c_str(), input.size() + 1);
  state.commentLength = static_cast<int>(input.size());

  CheckingHost host;
  // The parity of the raw size, counting bytes past any zero, decides whether the host answers yes
  // to questions.
  host.answerYes = (size & 1) != 0;
  host.programFiles = "C:\\Program Files";
  // These give variable expansion a 3000-character value and an empty one.
  host.environment = {{"TEMP", "C:\\Temp"}, {"BIG", std::string(3000, 'b')}, {"E", ""}};
  host.existing = {"C:\\Temp\\KubSFX0", "prog.exe", "a b", "setup.exe"};
  host.savedPaths = {{"C%%App", "D:\\Saved"}};
  for (ScriptPass pass : kPasses) RunScriptPass(pass, state, host);

  // After all passes, the script path and destination must still fit a name buffer.
  Require(std::strlen(state.scriptPath) < kNameBufferSize, "script path");
  Require(host.destination.size() < kNameBufferSize, "destination");
  MemFree(state.comment);
  MemFree(state.text);
  MemFree(state.licenseText);
  return 0;
}

// The filter machine and the filter records. Input: a mode byte, then
//  mode bit 0 = 0: a packed LZ stream with filter records: the unpacked size (3 bytes,
//    little-endian), then the packed bytes;
//  mode bit 0 = 1: one program run: R0, R1 and R6 (4 bytes each), the code length (2 bytes),
//    the byte code, then the block (at most 0x3C000 bytes); bit 1 switches the recognition
//    of the standard filters off, so that their code is parsed instead.
#include "fuzz_support.h"
#include "raw_packed_input.h"
#include "unpack/filter_machine.h"
#include "unpack/lz_decoder.h"

namespace {

uint32_t Get32(const uint8_t* p) { return Get24(p) | uint32_t(p[3]) << 24; }

void RunProgram(const uint8_t* data, size_t size, bool recognize) {
  static FilterMachine machine;
  machine.Prepare();
  machine.SetRecognizeStandard(recognize);
  if (size < 14) return;
  uint32_t r0 = Get32(data), r1 = Get32(data + 4), r6 = Get32(data + 8);
  size_t codeSize = data[12] | size_t(data[13]) << 8;
  data += 14;
  size -= 14;
  if (codeSize > size) codeSize = size;
  FilterProgram program;
  machine.CompileFilter(data, uint32_t(codeSize), &program);
  data += codeSize;
  size -= codeSize;
  if (size > kFilterGlobalAddress) size = kFilterGlobalAddress;
  uint8_t global[64] = {};
  FilterRun run;
  run.StartRegisters[0] = r0;
  run.StartRegisters[1] = r1;
  run.StartRegisters[3] = kFilterGlobalAddress;
  run.StartRegisters[4] = uint32_t(size);
  run.StartRegisters[6] = r6;
  for (int i = 0; i < 7; i++) WriteLe32(global + 4 * i, run.StartRegisters[i]);
  WriteLe32(global + kGlobalBlockLength, uint32_t(size));
  run.GlobalData = global;
  run.GlobalSize = sizeof global;
  run.ConstantData = program.ConstantBytes.Data();
  run.ConstantSize = uint32_t(program.ConstantBytes.Size());
  run.Commands = program.Commands.Data();
  run.CommandCount = program.Commands.Size();
  machine.LoadMemory(0, data, uint32_t(size));
  const uint8_t* out;
  uint32_t length;
  machine.RunFilter(run, &out, &length);
  // The output lies inside the machine memory.
  if (out < machine.Memory() || out + length > machine.Memory() + kFilterMemorySize)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartRun();
  if (size < 1) return 0;
  uint8_t mode = data[0];
  if (mode & 1) {
    RunProgram(data + 1, size - 1, (mode & 2) == 0);
    return 0;
  }
  static PackedStream stream;
  static LzDecoder decoder(&stream);
  if (size < 4) return 0;
  uint32_t expected = Get24(data + 1);
  stream.ResetStream();
  stream.SetMemoryInput(data + 4, size - 4);
  StreamFile file;
  file.packedSize = int64_t(size - 4);
  file.use = UnpackedUse::CheckOnly;
  stream.StartFile(file);
  decoder.DecodeFile(29, false, expected);
  const LzDecoderState& state = decoder.State();
  if (state.WritePos > kWindowMask || state.FlushedPos > kWindowMask) __builtin_trap();
  return 0;
}

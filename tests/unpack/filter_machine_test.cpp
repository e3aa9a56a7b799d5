// The filter machine: command semantics and flags, the step budget, memory bounds, byte-code
// parsing, and the standard filters against the byte code they stand for.
#include "unpack/filter_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "crypt/crc32.h"
#include "pack/filter_code.h"
#include "pack/filter_encoders.h"

namespace {

using A = AsmOperand;

// A copy of a run's result taken at once: the output bytes out of the machine's memory, R0 to R7
// and the status bits, since the next run may overwrite all of them.
struct Outcome {
  std::vector<uint8_t> output;
  uint32_t registers[8];
  uint32_t flags;
};

// program outlives each call, so a filter compiled once can be run again with RunProgram, and
// commands the machine rewrites during a run stay rewritten for the next.
class FilterMachineTest : public ::testing::Test {
 protected:
  // The CRC table is built before anything is compiled, since standard code is recognised by its
  // CRC.
  void SetUp() override {
    BuildCrc32Table();
    machine.Prepare();
  }

  // Compiles code and runs it over block with R0 and R1 as given and R6 = fileOffset.
  Outcome Run(const std::vector<uint8_t>& code, const std::vector<uint8_t>& block,
              uint32_t r0 = 0, uint32_t r1 = 0, uint32_t fileOffset = 0) {
    // Compiling replaces whatever program held before.
    machine.CompileFilter(code.data(), uint32_t(code.size()), &program);
    return RunProgram(block, r0, r1, fileOffset);
  }
  Outcome RunProgram(const std::vector<uint8_t>& block, uint32_t r0 = 0, uint32_t r1 = 0,
                     uint32_t fileOffset = 0) {
    // The global area given to the run: R0 to R6 as little-endian words at offsets 0 to 27, then
    // the block length at kGlobalBlockLength; R3 points at the area and R4 holds the block length.
    uint8_t global[64] = {};
    FilterRun run;
    run.StartRegisters[0] = r0;
    run.StartRegisters[1] = r1;
    run.StartRegisters[3] = kFilterGlobalAddress;
    run.StartRegisters[4] = uint32_t(block.size());
    run.StartRegisters[6] = fileOffset;
    for (int i = 0; i < 7; i++) WriteLe32(global + 4 * i, run.StartRegisters[i]);
    WriteLe32(global + kGlobalBlockLength, uint32_t(block.size()));
    run.GlobalData = global;
    run.GlobalSize = sizeof global;
    run.ConstantData = program.ConstantBytes.Data();
    run.ConstantSize = uint32_t(program.ConstantBytes.Size());
    run.Commands = program.Commands.Data();
    run.CommandCount = program.Commands.Size();
    // The block goes to address 0; memory past it keeps what earlier runs or tests left there,
    // which is why some tests load known bytes after the block first.
    machine.LoadMemory(0, block.data(), uint32_t(block.size()));
    const uint8_t* out;
    uint32_t length;
    machine.RunFilter(run, &out, &length);
    Outcome o;
    o.output.assign(out, out + length);
    std::memcpy(o.registers, machine.Registers, sizeof o.registers);
    o.flags = machine.StatusBits;
    return o;
  }

  FilterMachine machine;
  FilterProgram program;
};

// build emits a case's commands; the test appends a return and compares R0 and the status bits
// afterwards.
struct ArithmeticCase {
  const char* name;
  std::function<void(FilterAssembler&)> build;
  uint32_t r0;
  uint32_t flags;
};

TEST_F(FilterMachineTest, CommandsSetResultsAndFlags) {
  const ArithmeticCase cases[] = {
      {"byte add keeps the upper bits and sets no carry",
       [](FilterAssembler& f) {
         f.Op(kOpMove, false, A::Reg(0), A::Imm(0xABCDEF00));
         // In byte mode only the low byte changes: 0xABCDEF00 becomes 0xABCDEFC8, and adding 100
         // gives 300, kept as 300 - 256 = 44 = 0x2C.
         f.Op(kOpMove, true, A::Reg(0), A::Imm(200));
         f.Op(kOpAdd, true, A::Reg(0), A::Imm(100));
       },
       0xABCDEF2C, 0},
      {"shift left by 0 takes carry from bit 0",
       [](FilterAssembler& f) {
         f.Op(kOpMove, false, A::Reg(0), A::Imm(1));
         f.Op(kOpShl, false, A::Reg(0), A::Imm(0));
       },
       1, kFlagCarry},
      {"subtract borrows",
       [](FilterAssembler& f) {
         f.Op(kOpMove, false, A::Reg(0), A::Imm(5));
         // 5 - 10 is -5, 0xFFFFFFFB: the borrow shows as carry and the top bit as sign.
         f.Op(kOpSub, false, A::Reg(0), A::Imm(10));
       },
       0xFFFFFFFB, kFlagCarry | kFlagSign},
      {"negate of zero only sets zero",
       [](FilterAssembler& f) {
         f.Op(kOpXor, false, A::Reg(0), A::Reg(0));
         f.Op(kOpNeg, false, A::Reg(0));
       },
       0, kFlagZero},
      {"add with carry wraps to zero",
       [](FilterAssembler& f) {
         // The compare of 0 with 1 serves only to set carry; 0xFFFFFFFF + 0 + 1 then wraps to 0.
         f.Op(kOpCompare, false, A::Imm(0), A::Imm(1));  // carry
         f.Op(kOpMove, false, A::Reg(0), A::Imm(0xFFFFFFFF));
         f.Op(kOpAddCarry, false, A::Reg(0), A::Imm(0));
       },
       0, kFlagZero},
      {"subtract with borrow equal result keeps carry",
       [](FilterAssembler& f) {
         f.Op(kOpCompare, false, A::Imm(0), A::Imm(1));
         f.Op(kOpMove, false, A::Reg(0), A::Imm(7));
         // 7 - 0xFFFFFFFF - 1 is 7 modulo 2^32, and the expected flags still hold carry.
         f.Op(kOpSubBorrow, false, A::Reg(0), A::Imm(0xFFFFFFFF));
       },
       7, kFlagCarry},
      {"division by zero does nothing",
       [](FilterAssembler& f) {
         f.Op(kOpMove, false, A::Reg(0), A::Imm(7));
         f.Op(kOpDiv, false, A::Reg(0), A::Imm(0));
       },
       7, 0},
      {"arithmetic shift keeps the sign",
       [](FilterAssembler& f) {
         f.Op(kOpMove, false, A::Reg(0), A::Imm(0x80000000));
         // 0x80000000 shifted right by four with its sign copied in is 0xF8000000.
         f.Op(kOpSar, false, A::Reg(0), A::Imm(4));
       },
       0xF8000000, kFlagSign},
      {"sign-extended byte from memory",
       [](FilterAssembler& f) {
         // A byte store of 0x80 at address 100, then a sign-extending load: 0xFFFFFF80.
         f.Op(kOpMove, true, A::Abs(100), A::Imm(0x80));
         f.Op(kOpMoveSx, false, A::Reg(0), A::Abs(100));
       },
       0xFFFFFF80, 0},
      {"push all and pop all restore the registers",
       [](FilterAssembler& f) {
         f.Op(kOpMove, false, A::Reg(0), A::Imm(1234));
         f.Op(kOpPushAll);
         f.Op(kOpMove, false, A::Reg(0), A::Imm(0));
         f.Op(kOpPopAll);
       },
       1234, 0},
      {"call and return",
       [](FilterAssembler& f) {
         // The call runs sub, which sets R0 to 9; the return resumes at the jump after the call,
         // which skips to end, where 1 is added: 10.
         int sub = f.NewLabel(), end = f.NewLabel();
         f.Op(kOpCall, false, A::Label(sub));
         f.Op(kOpJump, false, A::Label(end));
         f.Bind(sub);
         f.Op(kOpMove, false, A::Reg(0), A::Imm(9));
         f.Op(kOpReturn);
         f.Bind(end);
         f.Op(kOpAdd, false, A::Reg(0), A::Imm(1));
       },
       10, 0},
      {"exchange swaps",
       [](FilterAssembler& f) {
         f.Op(kOpMove, false, A::Reg(0), A::Imm(1));
         f.Op(kOpMove, false, A::Reg(1), A::Imm(2));
         f.Op(kOpExchange, false, A::Reg(0), A::Reg(1));
         // R0 holds 2 after the swap; 2 * 0x80000001 = 0x100000002, of which the low 32 bits are
         // 2.
         f.Op(kOpMul, false, A::Reg(0), A::Imm(0x80000001));  // low 32 bits only
       },
       2, 0},
      {"32-bit access at the top of memory wraps no further than its slack",
       [](FilterAssembler& f) {
         f.Op(kOpMove, false, A::Reg(1), A::Imm(0x7FFFF));  // masked to 0x3FFFF
         // The 32-bit store at 0x3FFFF reaches past the last address, and reading it back whole
         // shows the memory has spare bytes there.
         f.Op(kOpMove, false, A::Mem(1), A::Imm(0x11223344));
         f.Op(kOpMove, false, A::Reg(0), A::Mem(1));
         f.Op(kOpMove, false, A::Reg(7), A::Imm(2));  // push wraps the stack
         f.Op(kOpPush, false, A::Imm(5));
         // R7 goes back to the memory size, the same value the budget test sets before executing,
         // before the appended return.
         f.Op(kOpMove, false, A::Reg(7), A::Imm(0x40000));
       },
       0x11223344, 0},
  };
  for (const ArithmeticCase& c : cases) {
    FilterAssembler f;
    c.build(f);
    f.Op(kOpReturn);
    // Stale status bits are written before each case, so a case passes only if its run leaves
    // exactly the expected flags.
    machine.StatusBits = 0xDEAD;
    Outcome o = Run(f.Finish(), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(o.registers[0], c.r0) << c.name;
    EXPECT_EQ(o.flags, c.flags) << c.name;
  }
  EXPECT_EQ(ReadLe32(machine.Memory() + 0x3FFFE), 5u);  // the push at 2 - 4, wrapped
}

TEST_F(FilterMachineTest, WritesToAnImmediateLastIntoLaterRuns) {
  FilterAssembler f;
  f.Op(kOpExchange, false, A::Reg(0), A::Imm(7));
  f.Op(kOpReturn);
  std::vector<uint8_t> code = f.Finish();
  // Compiled once, so both runs use the same command list, whose immediate the exchange rewrites.
  machine.CompileFilter(code.data(), uint32_t(code.size()), &program);
  EXPECT_EQ(RunProgram({1, 2}, 3).registers[0], 7u);
  EXPECT_EQ(RunProgram({1, 2}, 4).registers[0], 3u);  // the command now holds the old R0
}

TEST_F(FilterMachineTest, EndlessProgramIsDisabledAndThenHandsBlocksThrough) {
  FilterAssembler f;
  int self = f.NewLabel();
  f.Bind(self);
  // Each round sets the block length field to 1, so when the budget stops the loop the output is
  // just the first byte.
  f.Op(kOpMove, false, A::Abs(kFilterGlobalAddress + kGlobalBlockLength), A::Imm(1));
  f.Op(kOpJump, false, A::Label(self));
  std::vector<uint8_t> code = f.Finish();
  machine.CompileFilter(code.data(), uint32_t(code.size()), &program);
  Outcome first = RunProgram({9, 8, 7});
  EXPECT_EQ(first.output, std::vector<uint8_t>({9}));  // what the run left in the fields
  // The stopped program has its first command turned into a return, so the next run hands the
  // block through unchanged.
  EXPECT_EQ(program.Commands[0].opcode, kOpReturn);
  EXPECT_EQ(RunProgram({4, 5, 6}).output, std::vector<uint8_t>({4, 5, 6}));
}

TEST_F(FilterMachineTest, BudgetEndsOnTheLastAllowedJump) {
  FilterCommand commands[2];
  commands[0].opcode = kOpJump;
  commands[0].op1.kind = OperandKind::Immediate;
  commands[0].op1.value = 0;
  // A jump to itself never ends, so the budget runs out and execution reports failure.
  EXPECT_FALSE(machine.ExecuteCommands(commands, 2));
  // Every step spends the budget; a taken jump checks it. A two-step loop of n rounds takes
  // 1 + 2n - 1 steps, so 12,500,000 rounds fit and one more does not.
  for (uint32_t rounds : {12500000u, 12500001u}) {
    FilterAssembler f;
    int loop = f.NewLabel();
    f.Op(kOpMove, false, A::Reg(0), A::Imm(rounds));
    f.Bind(loop);
    f.Op(kOpDec, false, A::Reg(0));
    f.Op(kOpJumpNotZero, false, A::Label(loop));
    f.Op(kOpReturn);
    std::vector<uint8_t> code = f.Finish();
    machine.CompileFilter(code.data(), uint32_t(code.size()), &program);
    // R7 at the memory size so that the final return ends execution, as in a normal run.
    machine.Registers[7] = kFilterMemorySize;
    // By the count above, 12,500,000 rounds take 25,000,000 steps and one more round takes two
    // more, which is over the budget.
    EXPECT_EQ(machine.ExecuteCommands(program.Commands.Data(), program.Commands.Size()),
              rounds == 12500000u);
  }
}

TEST_F(FilterMachineTest, BadCheckByteMakesALoneReturn) {
  FilterAssembler f;
  f.Op(kOpMove, false, A::Abs(kFilterGlobalAddress + kGlobalBlockLength), A::Imm(1));
  f.Op(kOpReturn);
  std::vector<uint8_t> code = f.Finish();
  // Flipping one bit of the first byte spoils its check, and the compiled program is just one
  // return, so the block passes through.
  code[0] ^= 1;
  Outcome o = Run(code, {1, 2, 3});
  EXPECT_EQ(program.Commands.Size(), 1);
  EXPECT_EQ(o.output, std::vector<uint8_t>({1, 2, 3}));
}

TEST_F(FilterMachineTest, StaticDataFollowsTheGlobalData) {
  FilterAssembler f;
  f.SetConstantData({0xAA, 0xBB});
  // Constant data starts 64 bytes after the global address; byte 1 of it is 0xBB, loaded with zero
  // extension.
  f.Op(kOpMoveZx, false, A::Reg(0), A::Abs(kFilterGlobalAddress + 64 + 1));
  f.Op(kOpReturn);
  EXPECT_EQ(Run(f.Finish(), {0}).registers[0], 0xBBu);
  EXPECT_EQ(program.ConstantBytes.Size(), 2);
}

TEST_F(FilterMachineTest, StandardCodeIsRecognisedByLengthAndCrc) {
  const StandardFilter all[] = {StandardFilter::CallAddresses, StandardFilter::CallJumpAddresses,
                                StandardFilter::Ia64Branches,  StandardFilter::ByteDelta,
                                StandardFilter::RgbPredictor,  StandardFilter::AudioPredictor,
                                StandardFilter::CaseMarkers};
  for (StandardFilter s : all) {
    std::vector<uint8_t> code = StandardFilterCode(s);
    uint32_t length, crc;
    ASSERT_TRUE(StandardFilterSignature(s, &length, &crc));
    EXPECT_EQ(code.size(), length);
    EXPECT_EQ(Crc32Of(code.data(), code.size()), crc);
    machine.CompileFilter(code.data(), uint32_t(code.size()), &program);
    // Recognised code compiles to two commands, the first being kOpStandard carrying the filter's
    // number.
    ASSERT_EQ(program.Commands.Size(), 2);
    EXPECT_EQ(program.Commands[0].opcode, kOpStandard);
    EXPECT_EQ(program.Commands[0].op1.value, uint32_t(s));
  }
  // The same code with recognition off is parsed, not run natively.
  std::vector<uint8_t> code = StandardFilterCode(StandardFilter::ByteDelta);
  machine.SetRecognizeStandard(false);
  machine.CompileFilter(code.data(), uint32_t(code.size()), &program);
  // Without recognition the same bytes are parsed into ordinary commands.
  EXPECT_NE(program.Commands[0].opcode, kOpStandard);
}

TEST_F(FilterMachineTest, NativeFiltersOnKnownBytes) {
  // The 0xE8 at position 0 with file offset 0: its address 5 becomes 4, less the position 1 just
  // after the opcode.
  std::vector<uint8_t> call = {0xE8, 5, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(Run(StandardFilterCode(StandardFilter::CallAddresses), call).output,
            std::vector<uint8_t>({0xE8, 4, 0, 0, 0, 1, 2, 3, 4}));
  // 2 before 0x61 gives 0x41, two 2s give a single 2, and 0x62 passes as it is.
  Outcome cm = Run(StandardFilterCode(StandardFilter::CaseMarkers), {2, 0x61, 2, 2, 0x62});
  EXPECT_EQ(cm.output, std::vector<uint8_t>({0x41, 2, 0x62}));
  // Delta output follows the input; blocks at the size limit are left alone.
  EXPECT_EQ(Run(StandardFilterCode(StandardFilter::ByteDelta), {0xFF, 0xFF, 0xFF}, 1).output,
            std::vector<uint8_t>({1, 2, 3}));
  // With one channel each output byte is the previous one minus the input: 0 - 0xFF = 1, then 2,
  // then 3.
  std::vector<uint8_t> big(0x1E000, 7);
  Outcome o = Run(StandardFilterCode(StandardFilter::ByteDelta), big, 1);
  // At this length the output is placed right after the input, at 0x1E000, and the input at
  // address 0 stays as it was.
  EXPECT_EQ(ReadLe32(machine.Memory() + kFilterGlobalAddress + kGlobalBlockPosition), 0x1E000u);
  EXPECT_EQ(o.output.size(), 0x1E000u);
  EXPECT_EQ(std::vector<uint8_t>(machine.Memory(), machine.Memory() + 0x1E000), big);
  // An output field pointing past the memory gives no output.
  FilterAssembler f;
  f.Op(kOpMove, false, A::Abs(kFilterGlobalAddress + kGlobalBlockPosition), A::Imm(0x3FFF0));
  f.Op(kOpReturn);
  EXPECT_TRUE(Run(f.Finish(), std::vector<uint8_t>(16, 1)).output.empty());
}

TEST_F(FilterMachineTest, CallFiltersMatchTheirByteCode) {
  std::mt19937 random(5);
  for (bool jumps : {false, true}) {
    // Opcodes dense, then sparse as in real code (long stretches without one), in blocks of
    // lengths that are and are not multiples of eight; the last place an address fits.
    for (uint32_t offset : {0u, 1000u, 0x7FFFFF00u, 0xFFFFF000u}) {
      const bool sparse = offset >= 0x7FFFFF00u;
      std::vector<uint8_t> block(sparse ? 4093 : 5000);
      for (size_t i = 0; i < block.size(); i++) {
        uint32_t r = random();
        uint32_t kind = sparse ? r % 300 : r & 7;
        // Dense blocks get 0xE8, 0xE9 or 0xFF in three of every eight bytes; sparse ones about
        // once in 100.
        block[i] = kind == 0 ? 0xE8 : kind == 1 ? 0xE9 : kind == 2 ? 0xFF : uint8_t(r >> 24);
        // Random bytes that happen to be 0xE8 or 0xE9 are replaced with 0x90 in sparse blocks, so
        // opcodes stand only where chosen.
        if (sparse && (block[i] & 0xFE) == 0xE8 && kind > 1) block[i] = 0x90;
      }
      if (sparse) {
        // Five bytes from the end, an opcode and its four address bytes exactly fill the block.
        block[block.size() - 5] = jumps ? 0xE9 : 0xE8;
        // Addresses below 2^24, which the filter always changes.
        for (size_t i = 0; i + 4 < block.size(); i++)
          if ((block[i] & 0xFE) == 0xE8) block[i + 4] = 0;
      }
      StandardFilter s = jumps ? StandardFilter::CallJumpAddresses : StandardFilter::CallAddresses;
      machine.SetRecognizeStandard(true);
      std::vector<uint8_t> native = Run(StandardFilterCode(s), block, 0, 0, offset).output;
      // The very same code, parsed and interpreted.
      machine.SetRecognizeStandard(false);
      // Different R0 and R1 than the native run, so the results must not depend on them.
      std::vector<uint8_t> interpreted = Run(StandardFilterCode(s), block, 77, 88, offset).output;
      // More than 20 commands shows the code was parsed and interpreted, not recognised.
      EXPECT_GT(program.Commands.Size(), 20);
      EXPECT_EQ(native, interpreted) << jumps << " " << offset;
      // The block must actually change, or the comparison above would prove nothing.
      EXPECT_NE(native, block);
    }
    // Blocks too short to hold an address, and too long for the work area, stay as they are.
    StandardFilter s = jumps ? StandardFilter::CallJumpAddresses : StandardFilter::CallAddresses;
    // 4 bytes cannot hold an opcode with its address, and 0x3C000 bytes exceed the area the filter
    // works in.
    for (size_t size : {size_t(4), size_t(0x3C000)}) {
      std::vector<uint8_t> block(size, 0xE8);
      machine.SetRecognizeStandard(false);
      EXPECT_EQ(Run(StandardFilterCode(s), block).output, block) << size;
      machine.SetRecognizeStandard(true);
      EXPECT_EQ(Run(StandardFilterCode(s), block).output, block) << size;
    }
  }
}

TEST_F(FilterMachineTest, RgbFilterMatchesItsByteCode) {
  std::mt19937 random(9);
  struct Shape {
    uint32_t r0, r1, length;
  };
  // Rows of 40 pixels, narrow and odd widths, widths below 3 (the prediction looks ahead),
  // every start of the red-blue pairs, and blocks too short for a pair.
  const Shape shapes[] = {{123, 0, 3000}, {123, 1, 2999}, {123, 2, 1200}, {3, 0, 300},
                          {9, 0, 900},    {1, 0, 600},    {0, 2, 601},   {123, 0, 2},
                          {123, 5000, 3000}};
  for (const Shape& shape : shapes) {
    std::vector<uint8_t> block(shape.length);
    // Bytes that rise slowly with a little noise, so neighbouring pixels predict one another.
    for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i / 7 + (random() % 9));
    // What earlier runs left after the input is read by look-ahead widths: the same for both.
    std::vector<uint8_t> junk(6000, 0x33);
    // Loaded again before the interpreted run, since the native run may have written over it.
    machine.LoadMemory(shape.length, junk.data(), uint32_t(junk.size()));
    machine.SetRecognizeStandard(true);
    std::vector<uint8_t> native =
        Run(StandardFilterCode(StandardFilter::RgbPredictor), block, shape.r0, shape.r1).output;
    machine.LoadMemory(shape.length, junk.data(), uint32_t(junk.size()));
    machine.SetRecognizeStandard(false);
    std::vector<uint8_t> interpreted =
        Run(StandardFilterCode(StandardFilter::RgbPredictor), block, shape.r0, shape.r1).output;
    // More than 50 commands shows the filter was interpreted, not run natively.
    EXPECT_GT(program.Commands.Size(), 50);
    EXPECT_EQ(native, interpreted) << shape.r0 << " " << shape.r1 << " " << shape.length;
    EXPECT_EQ(native.size(), shape.length);
  }
}

TEST_F(FilterMachineTest, BundleFilterMatchesTheProgramItStandsFor) {
  std::mt19937 random(11);
  for (uint32_t offset : {0u, 0x1230u, 0xFFFFFFF0u}) {
    std::vector<uint8_t> block(16 * 300 + 7);
    for (uint8_t& b : block) b = uint8_t(random());
    // Every template, and opcode fields of 5 (at bits 42, 83 and 124) in most slots.
    for (size_t p = 0; p + 16 <= block.size(); p += 16) {
      // The low five bits of each 16-byte bundle take every value from 0 to 31 in turn.
      block[p] = uint8_t((block[p] & 0xE0) | (p / 16 % 32));
      // Each of these three lines sets one slot's four-bit opcode field to 5 in about three of
      // every four bundles.
      if (random() % 4) block[p + 5] = uint8_t((block[p + 5] & ~0x3C) | (5 << 2));
      if (random() % 4) block[p + 10] = uint8_t((block[p + 10] & ~0x78) | (5 << 3));
      if (random() % 4) block[p + 15] = uint8_t((block[p + 15] & ~0xF0) | (5 << 4));
    }
    machine.SetRecognizeStandard(true);
    std::vector<uint8_t> native =
        Run(StandardFilterCode(StandardFilter::Ia64Branches), block, 0, 0, offset).output;
    machine.SetRecognizeStandard(false);
    // With recognition off, the written-out program is run in place of the standard code.
    std::vector<uint8_t> interpreted = Run(Ia64BranchesProgram(), block, 0, 0, offset).output;
    EXPECT_EQ(native, interpreted) << offset;
    EXPECT_NE(native, block);
  }
}

TEST_F(FilterMachineTest, DeltaCaseAndSoundFiltersMatchTheProgramsTheyStandFor) {
  std::mt19937 random(12);
  struct Case {
    StandardFilter filter;
    // Builds the byte code of the filter; the tests pass null for its size argument.
    std::vector<uint8_t> (*program)(size_t*);
    uint32_t r0;
    size_t length;
  };
  const Case cases[] = {
      {StandardFilter::ByteDelta, ByteDeltaProgram, 1, 5000},
      {StandardFilter::ByteDelta, ByteDeltaProgram, 3, 4999},
      {StandardFilter::ByteDelta, ByteDeltaProgram, 40, 1000},
      {StandardFilter::ByteDelta, ByteDeltaProgram, 3000, 1000},  // more channels than bytes
      {StandardFilter::ByteDelta, ByteDeltaProgram, 2, 0x1E000},  // too long: output only
      {StandardFilter::CaseMarkers, CaseMarkersProgram, 0, 5000},
      {StandardFilter::AudioPredictor, AudioPredictorProgram, 1, 3000},
      {StandardFilter::AudioPredictor, AudioPredictorProgram, 4, 6001},
      {StandardFilter::AudioPredictor, AudioPredictorProgram, 7, 700},
      {StandardFilter::CaseMarkers, CaseMarkersProgram, 0, 0x1E000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(c.length);
    for (size_t i = 0; i < block.size(); i++) {
      // Markers for the case filter; for sound, a wave with noise so the predictor adapts.
      block[i] = c.filter == StandardFilter::AudioPredictor
                     ? uint8_t(60 * std::sin(double(i) / 9) + random() % 7)
                     : random() % 3 == 0 ? 2 : uint8_t(random());
    }
    // The last byte is a case marker, so the case filter meets a marker at the very end.
    block.back() = 2;  // a marker with nothing after it
    std::vector<uint8_t> junk(c.length, 0x44);  // whatever lies after the block
    // Loaded again before the interpreted run, since the native run may have written over it.
    machine.LoadMemory(uint32_t(c.length), junk.data(), uint32_t(junk.size()));
    machine.SetRecognizeStandard(true);
    std::vector<uint8_t> native = Run(StandardFilterCode(c.filter), block, c.r0).output;
    machine.LoadMemory(uint32_t(c.length), junk.data(), uint32_t(junk.size()));
    machine.SetRecognizeStandard(false);
    // The program stands for the filter, so interpreting it must give the native output byte for
    // byte.
    std::vector<uint8_t> interpreted = Run(c.program(nullptr), block, c.r0).output;
    EXPECT_EQ(native, interpreted) << int(c.filter) << " " << c.r0 << " " << c.length;
  }
}

TEST_F(FilterMachineTest, DamagedRegistersStayInsideTheMemory) {
  // Widths and channel counts from damaged data must neither crash nor loop for long.
  std::vector<uint8_t> block(3000, 0x55);
  // Each still names an output of the block's length right after the block.
  for (uint32_t r0 : {0u, 1u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    for (StandardFilter f : {StandardFilter::RgbPredictor, StandardFilter::AudioPredictor,
                             StandardFilter::ByteDelta}) {
      // R1 of 0xFFFFFFF0 with every R0 tried, from 0 to 0xFFFFFFFF, must still end with an output
      // of the block's length placed right after the block.
      EXPECT_EQ(Run(StandardFilterCode(f), block, r0, 0xFFFFFFF0u).output.size(), block.size());
      EXPECT_EQ(ReadLe32(machine.Memory() + kFilterGlobalAddress + kGlobalBlockPosition),
                uint32_t(block.size()));
    }
  }
  // An offset of 0xFFFFFFFF leaves the block unchanged.
  EXPECT_EQ(Run(StandardFilterCode(StandardFilter::Ia64Branches), block, 0, 0, 0xFFFFFFFFu).output,
            block);  // no template of the bytes 0x55 marks a slot
}

}  // namespace

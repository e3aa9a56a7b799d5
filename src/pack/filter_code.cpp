// Filter byte code: command encoding, the check byte, and CRC adjustment.
#include "pack/filter_code.h"

#include <utility>

#include "crypt/crc32.h"

namespace {

// Only these commands carry the bit choosing byte or 32-bit operation: Finish writes that bit just
// for them, and Op drops a byte flag passed with any other opcode, such as a jump.
bool HasByteMode(FilterOpcode op) {
  switch (op) {
    case kOpMove: case kOpCompare: case kOpAdd: case kOpSub: case kOpInc: case kOpDec:
    case kOpXor: case kOpAnd: case kOpOr: case kOpTest: case kOpNot: case kOpShl: case kOpShr:
    case kOpSar: case kOpNeg: case kOpExchange: case kOpMul: case kOpDiv: case kOpAddCarry:
    case kOpSubBorrow:
      return true;
    default:
      return false;
  }
}

// Operand forms are prefix codes: a register is 1 then its 3-bit number (R5 gives 1101); an
// immediate is 00 then 8 bits in byte mode or a variable number; [reg] is 010 plus the register;
// [reg+disp] is 0110 plus the register and a variable number; an address without register is 0111
// plus a variable number. A zero displacement takes the shorter [reg] form.
void WriteOperand(BitWriter& w, bool byteMode, const AsmOperand& op, uint32_t value) {
  switch (op.kind) {
    case OperandKind::Register:
      w.PutBits(8u | op.reg, 4);
      break;
    case OperandKind::Immediate:
      if (byteMode) {
        w.PutBits(0, 2);
        w.PutBits(value & 0xFF, 8);
      } else {
        w.PutBits(0, 2);
        WriteVarNumber(w, value);
      }
      break;
    case OperandKind::Memory:
      if (!op.hasRegister) {
        w.PutBits(7, 4);
        WriteVarNumber(w, value);
      } else if (value == 0) {
        w.PutBits(0x10u | op.reg, 6);
      } else {
        w.PutBits(0x30u | op.reg, 7);
        WriteVarNumber(w, value);
      }
      break;
    default:
      break;
  }
}

// The 40 bits a code's check must make zero: its CRC against the wanted one, and the check
// byte against the XOR of the others.
uint64_t Mismatch(const std::vector<uint8_t>& code, uint32_t crc) {
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  uint32_t c = Crc32Of(code.data(), code.size()) ^ crc;
  // The CRC difference fills bits 0 to 31 and the check-byte difference bits 32 to 39; a code
  // whose CRC is right but whose check byte is off only in its lowest bit gives 1 << 32.
  return uint64_t(c) | (uint64_t(uint8_t(x ^ code[0])) << 32);
}

}  // namespace

// A 2-bit tag sets the width: 00 four bits, 01 eight, 10 sixteen, 11 thirty-two; 300 is written as
// 10 then 16 bits. Values 16 to 255 always have a nonzero top nibble under tag 01, so 01 followed
// by four zero bits is free to mark values from 0xFFFFFF00 up, of which only the low byte follows:
// 0xFFFFFFF0 is written as 01 0000 11110000.
void WriteVarNumber(BitWriter& w, uint32_t v) {
  if (v < 16) {
    w.PutBits(0, 2);
    w.PutBits(v, 4);
  } else if (v < 256) {
    w.PutBits(1, 2);
    w.PutBits(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    w.PutBits(1, 2);
    w.PutBits(0, 4);
    w.PutBits(v & 0xFF, 8);
  } else if (v < 0x10000) {
    w.PutBits(2, 2);
    w.PutBits(v, 16);
  } else {
    w.PutBits(3, 2);
    w.PutBits(v, 32);
  }
}

// The byte flag is kept only for opcodes that have a byte form, so Finish can rely on it when it
// writes immediates.
void FilterAssembler::Op(FilterOpcode opcode, bool byteMode, AsmOperand a, AsmOperand b) {
  commands_.push_back({opcode, byteMode && HasByteMode(opcode), a, b});
}

// Labels start unbound (-1) and are numbered in creation order; they may be bound after the jumps
// that use them, because targets are resolved only in Finish.
int FilterAssembler::NewLabel() {
  labels_.push_back(-1);
  return int(labels_.size()) - 1;
}

// The label takes the index the next emitted command will get: binding before any Op names command
// 0, binding after the last names one past the end.
void FilterAssembler::Bind(int label) { labels_[size_t(label)] = int(commands_.size()); }

// Byte code layout: the check byte, one bit telling whether constant data follows (then its length
// minus one as a variable number and its bytes), then every command in emission order.
std::vector<uint8_t> FilterAssembler::Finish(size_t* bits) const {
  BitWriter w;
  w.PutBits(0, 8);  // check byte, set below
  if (constants_.empty()) {
    w.PutBits(0, 1);
  } else {
    w.PutBits(1, 1);
    WriteVarNumber(w, uint32_t(constants_.size() - 1));
    for (uint8_t b : constants_) w.PutBits(b, 8);
  }
  for (const Entry& e : commands_) {
    // Opcodes below 8 take four bits starting with 0; the rest take six bits holding opcode + 24,
    // which begins with 1 (opcode 8 becomes 100000), so the first bit tells the two apart.
    if (e.opcode < 8)
      w.PutBits(e.opcode, 4);
    else
      w.PutBits(uint32_t(e.opcode) + 24, 6);
    // The size bit is written only for commands that have one, after the opcode and before the
    // operands.
    if (HasByteMode(e.opcode)) w.PutBits(e.byteMode ? 1 : 0, 1);
    const AsmOperand* ops[2] = {&e.a, &e.b};
    for (const AsmOperand* op : ops) {
      if (op->kind == OperandKind::None) continue;
      uint32_t value = op->value;
      // A label becomes the distance d in commands from this one to the target, coded as 0 to 7
      // for d in [0, 8), 8 to 15 for d in [-8, 0), 16 to 135 for d in [8, 128), 136 to 255 for d
      // in [-128, -8), else the target's index plus 256; d = -2 gives 14 and d = 20 gives 28.
      // Label operands are immediates written without byte mode, so values below 16 take 8 bits in
      // all.
      if (op->isLabel) {
        // Jump targets near the command take the short relative forms.
        int32_t d = labels_[op->value] - int32_t(&e - commands_.data());
        if (d >= 0 && d < 8)
          value = uint32_t(d);
        else if (d >= -8 && d < 0)
          value = uint32_t(d + 16);
        else if (d >= 8 && d < 128)
          value = uint32_t(d + 8);
        else if (d >= -128 && d < -8)
          value = uint32_t(d + 264);
        else
          value = uint32_t(labels_[op->value]) + 256;
      }
      WriteOperand(w, e.byteMode, *op, value);
    }
  }
  // bits counts only what the program wrote, before w.Finish turns the bits into whole bytes;
  // callers pass it to SetCodeCrc as the first free bit.
  if (bits != nullptr) *bits = size_t(w.BitCount());
  std::vector<uint8_t> code = w.Finish();
  // The check byte is the XOR of every byte after it, taken once the bytes exist; SetCodeCrc later
  // flips byte 0 and tail bits together so this relation still holds.
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
  return code;
}

// With a 10-byte code and freeBit 40 there are 80 bits, the 40 from bit 40 on are free, and the
// system has 48 unknowns for 40 equations. With more than 56 free bits only the last 56 are varied
// and earlier free bits keep their values. The guard demands 32 free bits because the 8 check-byte
// bits alone can never reach rank 40.
bool SetCodeCrc(std::vector<uint8_t>* code, size_t freeBit, uint32_t crc) {
  std::vector<uint8_t>& c = *code;
  const size_t total = c.size() * 8;
  if (freeBit < 8 || freeBit + 32 > total) return false;
  // Unknowns: the 8 bits of byte 0 and up to 56 free bits at the end. Both checks are affine
  // in them (CRC-32 is linear), so an elimination over GF(2) finds bits that meet them.
  const int freeCount = int(total - freeBit < 56 ? total - freeBit : 56);
  const int unknowns = 8 + freeCount;
  size_t bytePos[64];
  int bitPos[64];
  // Unknowns 0 to 7 are the bits of byte 0; the rest count from the top bit of each byte (bitPos 7
  // - bit % 8), the order in which the code is read.
  for (int i = 0; i < 8; i++) bytePos[i] = 0, bitPos[i] = i;
  for (int i = 0; i < freeCount; i++) {
    size_t bit = total - size_t(freeCount) + size_t(i);
    bytePos[8 + i] = bit / 8;
    bitPos[8 + i] = 7 - int(bit % 8);
  }
  // Each column is the change in the 40-bit mismatch when one unknown flips, found by flipping it,
  // measuring and flipping it back; since the map is affine, flipping any set of unknowns changes
  // the mismatch by the XOR of their columns, and the code is left as it was.
  const uint64_t base = Mismatch(c, crc);
  uint64_t column[64];
  for (int i = 0; i < unknowns; i++) {
    c[bytePos[i]] ^= uint8_t(1u << bitPos[i]);
    column[i] = Mismatch(c, crc) ^ base;
    c[bytePos[i]] ^= uint8_t(1u << bitPos[i]);
  }
  // 40 equations over the unknowns; the right-hand side is kept in rhs.
  uint64_t rows[40];
  bool rhs[40];
  // Row r holds bit r of every column; its right-hand side is bit r of the present mismatch, which
  // the chosen flips must cancel.
  for (int r = 0; r < 40; r++) {
    uint64_t row = 0;
    for (int i = 0; i < unknowns; i++)
      if ((column[i] >> r) & 1) row |= uint64_t(1) << i;
    rows[r] = row;
    rhs[r] = (base >> r) & 1;
  }
  int pivotColumn[40];
  int rank = 0;
  // Gauss-Jordan elimination over GF(2): the pivot row is swapped to position rank, then XORed
  // into every other row with a 1 in this column, above as well as below, so each pivot column
  // ends with a single 1; columns with no 1 left at or below rank are skipped.
  for (int col = 0; col < unknowns && rank < 40; col++) {
    int found = -1;
    for (int r = rank; r < 40; r++)
      if ((rows[r] >> col) & 1) { found = r; break; }
    if (found < 0) continue;
    std::swap(rows[found], rows[rank]);
    std::swap(rhs[found], rhs[rank]);
    for (int r = 0; r < 40; r++) {
      if (r != rank && ((rows[r] >> col) & 1)) {
        rows[r] ^= rows[rank];
        rhs[r] = rhs[r] != rhs[rank];
      }
    }
    pivotColumn[rank++] = col;
  }
  // Rank below 40 means some mismatch bits cannot be moved by any choice of flips; the code is
  // returned as it came, since every trial flip was undone.
  if (rank < 40) return false;
  // Non-pivot unknowns stay as they are, so each pivot unknown flips exactly when its row's
  // right-hand side is 1, cancelling the mismatch.
  for (int r = 0; r < 40; r++)
    if (rhs[r]) c[bytePos[pivotColumn[r]]] ^= uint8_t(1u << bitPos[pivotColumn[r]]);
  // The final Mismatch call rechecks both conditions on the changed bytes.
  return Mismatch(c, crc) == 0;
}

using A = AsmOperand;

std::vector<uint8_t> CallAddressesProgram(bool jumpsToo, size_t* bits) {
  // Written small enough to leave room for the CRC adjustment within the table's length: the
  // return sits near the top where jumps reach it in few bits, and R7 (the stack pointer,
  // unused here) is shifted to hold 0x1000000, which also keeps the return final.
  FilterAssembler f;
  int loop = f.NewLabel(), end = f.NewLabel(), body = f.NewLabel(), found = f.NewLabel(),
      positive = f.NewLabel(), store = f.NewLabel(), skip = f.NewLabel();
  f.Op(kOpCompare, false, A::Reg(4), A::Reg(3));  // blocks up to the global area only
  f.Op(kOpJumpAboveEqual, false, A::Label(end));
  // Lowering R4 by 4 makes the loop stop while four address bytes still follow the opcode byte, as
  // the packer's encoder does.
  f.Op(kOpSub, false, A::Reg(4), A::Imm(4));
  // R0, the scan position, starts at 0 (a register minus itself).
  f.Op(kOpSub, false, A::Reg(0), A::Reg(0));
  f.Op(kOpShl, false, A::Reg(7), A::Imm(6));
  f.Bind(loop);
  // The loop goes on while R0 - R4 is negative; once it is not, control falls into the return
  // below.
  f.Op(kOpCompare, false, A::Reg(0), A::Reg(4));
  f.Op(kOpJumpSign, false, A::Label(body));
  f.Bind(end);
  f.Op(kOpReturn);
  f.Bind(body);
  // R2 is the byte at R0 zero-extended, and R0 then points at the four bytes after it.
  f.Op(kOpMoveZx, false, A::Reg(2), A::Mem(0));
  f.Op(kOpInc, false, A::Reg(0));
  f.Op(kOpCompare, true, A::Reg(2), A::Imm(0xE8));
  // With jumpsToo an E8 byte goes straight to found and an E9 byte passes the second compare;
  // without it only E8 reaches found.
  if (jumpsToo) {
    f.Op(kOpJumpZero, false, A::Label(found));
    f.Op(kOpCompare, true, A::Reg(2), A::Imm(0xE9));
  }
  f.Op(kOpJumpNotZero, false, A::Label(loop));
  f.Bind(found);
  // R2 is the 32-bit address field x, and R5 = R0 + R6 the field's position in the file, o.
  f.Op(kOpMove, false, A::Reg(2), A::Mem(0));
  f.Op(kOpMove, false, A::Reg(5), A::Reg(0));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(6));
  f.Op(kOpTest, false, A::Reg(2), A::Reg(2));
  // A negative x is restored to x + 0x1000000 only when x + o is not negative, so x in [-o, 0);
  // otherwise the field is left alone.
  f.Op(kOpJumpNotSign, false, A::Label(positive));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(2));
  f.Op(kOpJumpSign, false, A::Label(skip));
  f.Op(kOpAdd, false, A::Reg(2), A::Reg(7));
  f.Op(kOpJump, false, A::Label(store));
  f.Bind(positive);
  // A non-negative x below 0x1000000 becomes x - o; larger values are left alone.
  f.Op(kOpCompare, false, A::Reg(2), A::Reg(7));
  f.Op(kOpJumpAboveEqual, false, A::Label(skip));
  f.Op(kOpSub, false, A::Reg(2), A::Reg(5));
  f.Bind(store);
  f.Op(kOpMove, false, A::Mem(0), A::Reg(2));
  f.Bind(skip);
  // R0 moves past the four address bytes whether or not they were rewritten.
  f.Op(kOpAdd, false, A::Reg(0), A::Imm(4));
  f.Op(kOpJump, false, A::Label(loop));
  return f.Finish(bits);
}

std::vector<uint8_t> RgbPredictorProgram(size_t* bits) {
  // R0: row length + 3, R1: where the red-blue pairs start, R4: block length. The stack holds
  // what the registers cannot: posR, W = R0 - 3, the channel, and per byte B and C below.
  FilterAssembler f;
  int end = f.NewLabel(), channel = f.NewLabel(), pixel = f.NewLabel(), nextChannel = f.NewLabel(),
      havePred = f.NewLabel(), notPrev = f.NewLabel(), dropTwo = f.NewLabel(),
      final = f.NewLabel(), pairs = f.NewLabel();
  int abs[3];
  for (int& a : abs) a = f.NewLabel();
  f.Op(kOpMove, false, A::Mem(3, kGlobalBlockPosition), A::Reg(4));  // output after the input
  f.Op(kOpMove, false, A::Reg(5), A::Reg(4));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(4));
  f.Op(kOpCompare, false, A::Reg(5), A::Reg(3));  // 2L against the global area
  f.Op(kOpJumpAboveEqual, false, A::Label(end));
  // After these pushes [R7] = W and [R7 + 4] = posR; pushing the channel in each round shifts them
  // to [R7 + 4] and [R7 + 8], which is why W is read at Mem(7, 4).
  f.Op(kOpPush, false, A::Reg(1));
  f.Op(kOpSub, false, A::Reg(0), A::Imm(3));
  f.Op(kOpPush, false, A::Reg(0));
  f.Op(kOpSub, false, A::Reg(1), A::Reg(1));  // source index
  f.Op(kOpSub, false, A::Reg(2), A::Reg(2));  // channel
  f.Bind(channel);
  // Channels 0, 1 and 2 are decoded in turn; their source bytes follow one another since the
  // encoder wrote them channel by channel.
  f.Op(kOpCompare, false, A::Reg(2), A::Imm(3));
  f.Op(kOpJumpAboveEqual, false, A::Label(final));
  f.Op(kOpPush, false, A::Reg(2));
  f.Op(kOpMove, false, A::Reg(6), A::Reg(2));  // i
  // Each channel starts its byte index i at the channel number and prev at 0, as the encoder does.
  f.Op(kOpSub, false, A::Reg(5), A::Reg(5));  // prev
  f.Bind(pixel);
  f.Op(kOpCompare, false, A::Reg(6), A::Reg(4));
  f.Op(kOpJumpAboveEqual, false, A::Label(nextChannel));
  // u is signed: with u below 3 (the first row, or no byte three back from it) prev is the
  // prediction.
  f.Op(kOpMove, false, A::Reg(3), A::Reg(6));
  f.Op(kOpSub, false, A::Reg(3), A::Mem(7, 4));  // u = i - W
  f.Op(kOpCompare, false, A::Reg(3), A::Imm(3));
  f.Op(kOpJumpSign, false, A::Label(havePred));  // u < 3: prev predicts
  // Adding L reads the already decoded output, so up and up-left are the rebuilt bytes at u and u
  // - 3.
  f.Op(kOpAdd, false, A::Reg(3), A::Reg(4));
  f.Op(kOpMoveZx, false, A::Reg(0), A::Mem(3));               // up
  f.Op(kOpMoveZx, false, A::Reg(2), A::Mem(3, 0xFFFFFFFDu));  // up-left
  f.Op(kOpSub, false, A::Reg(0), A::Reg(2));                  // A = up - upLeft
  // Pushing prev and subtracting up-left in place gives B at [R7]; pushing A and adding B in place
  // then gives C at [R7] with B at [R7 + 4].
  f.Op(kOpPush, false, A::Reg(5));
  f.Op(kOpSub, false, A::Mem(7), A::Reg(2));                  // B = prev - upLeft
  f.Op(kOpPush, false, A::Reg(0));
  f.Op(kOpAdd, false, A::Mem(7), A::Mem(7, 4));               // C = A + B
  const AsmOperand values[3] = {A::Reg(0), A::Mem(7, 4), A::Mem(7)};
  for (int k = 0; k < 3; k++) {  // |A|, |B|, |C|: the distances of the three guesses
    f.Op(kOpTest, false, values[k], values[k]);
    f.Op(kOpJumpNotSign, false, A::Label(abs[k]));
    f.Op(kOpNeg, false, values[k]);
    f.Bind(abs[k]);
  }
  // Unsigned compares on the absolute values: prev wins when |A| is at most both |B| and |C|, the
  // same ties the encoder breaks.
  f.Op(kOpCompare, false, A::Reg(0), A::Mem(7, 4));
  f.Op(kOpJumpAbove, false, A::Label(notPrev));
  f.Op(kOpCompare, false, A::Reg(0), A::Mem(7));
  f.Op(kOpJumpAbove, false, A::Label(notPrev));
  f.Op(kOpJump, false, A::Label(dropTwo));
  // Otherwise up, unless |B| exceeds |C|, in which case up-left; R3 still points at up.
  f.Bind(notPrev);
  f.Op(kOpMoveZx, false, A::Reg(5), A::Mem(3));
  f.Op(kOpMove, false, A::Reg(0), A::Mem(7, 4));
  f.Op(kOpCompare, false, A::Reg(0), A::Mem(7));
  f.Op(kOpJumpBelowEqual, false, A::Label(dropTwo));
  f.Op(kOpMoveZx, false, A::Reg(5), A::Mem(3, 0xFFFFFFFDu));
  // Both pops discard B and C; the prev path from the u test jumps past them because it pushed
  // nothing.
  f.Bind(dropTwo);
  f.Op(kOpPop, false, A::Reg(0));
  f.Op(kOpPop, false, A::Reg(0));
  f.Bind(havePred);
  // The encoder sent pred minus the pixel, so pred minus the code byte gives the pixel back, kept
  // in R5 as the next prev and stored at L + i.
  f.Op(kOpSub, true, A::Reg(5), A::Mem(1));  // prev = pred - source byte
  f.Op(kOpMove, false, A::Reg(3), A::Reg(4));
  f.Op(kOpAdd, false, A::Reg(3), A::Reg(6));
  f.Op(kOpMove, true, A::Mem(3), A::Reg(5));
  f.Op(kOpInc, false, A::Reg(1));
  // i steps one pixel (3 bytes) while R1 steps one source byte.
  f.Op(kOpAdd, false, A::Reg(6), A::Imm(3));
  f.Op(kOpJump, false, A::Label(pixel));
  f.Bind(nextChannel);
  f.Op(kOpPop, false, A::Reg(2));
  f.Op(kOpInc, false, A::Reg(2));
  f.Op(kOpJump, false, A::Label(channel));
  f.Bind(final);  // green added back to red and blue
  // The two pops leave W in R0 and posR in R1, the first red byte whose green must be added back.
  f.Op(kOpPop, false, A::Reg(0));
  f.Op(kOpPop, false, A::Reg(1));
  f.Op(kOpMove, false, A::Reg(2), A::Reg(4));
  f.Op(kOpSub, false, A::Reg(2), A::Imm(2));
  f.Bind(pairs);
  // Triples are fixed while R1 < L - 2, matching the encoder's i < size - 2, so a triple cut short
  // at the end is left as is.
  f.Op(kOpCompare, false, A::Reg(1), A::Reg(2));
  f.Op(kOpJumpNotSign, false, A::Label(end));
  f.Op(kOpMove, false, A::Reg(3), A::Reg(4));
  f.Op(kOpAdd, false, A::Reg(3), A::Reg(1));
  // Green, at R1 + 1 in the output, is added back bytewise to red and blue.
  f.Op(kOpMoveZx, false, A::Reg(0), A::Mem(3, 1));
  f.Op(kOpAdd, true, A::Mem(3), A::Reg(0));
  f.Op(kOpAdd, true, A::Mem(3, 2), A::Reg(0));
  f.Op(kOpAdd, false, A::Reg(1), A::Imm(3));
  f.Op(kOpJump, false, A::Label(pairs));
  f.Bind(end);
  f.Op(kOpReturn);
  return f.Finish(bits);
}

std::vector<uint8_t> Ia64BranchesProgram(size_t* bits) {
  // Per 16-byte bundle: the template's slot mask comes from a table packed into one number,
  // four bits per pair of templates; each marked slot whose opcode field is 5 gets its 20-bit
  // target made relative again. R6 becomes the bundle number.
  FilterAssembler f;
  int end = f.NewLabel(), bundle = f.NewLabel(), next = f.NewLabel(), slot = f.NewLabel(),
      nextSlot = f.NewLabel();
  f.Op(kOpCompare, false, A::Reg(4), A::Reg(3));
  f.Op(kOpJumpAboveEqual, false, A::Label(end));
  f.Op(kOpShr, false, A::Reg(6), A::Imm(4));
  // The bundle loop runs while R0 < L - 21 (signed), so a bundle is handled only while at least 22
  // bytes remain from its start.
  f.Op(kOpSub, false, A::Reg(4), A::Imm(21));
  f.Op(kOpSub, false, A::Reg(0), A::Reg(0));
  f.Bind(bundle);
  f.Op(kOpCompare, false, A::Reg(0), A::Reg(4));
  f.Op(kOpJumpNotSign, false, A::Label(end));
  // The low five bits of the bundle's first byte are the template; templates below 16 skip the
  // bundle.
  f.Op(kOpMoveZx, false, A::Reg(1), A::Mem(0));
  f.Op(kOpAnd, false, A::Reg(1), A::Imm(0x1F));
  f.Op(kOpSub, false, A::Reg(1), A::Imm(16));
  f.Op(kOpJumpSign, false, A::Label(next));
  // Templates share their table bits in pairs: the shift is (t - 16) with its low bit cleared,
  // times 2, so templates 18 and 19 both shift by 4.
  f.Op(kOpAnd, false, A::Reg(1), A::Imm(14));
  f.Op(kOpShl, false, A::Reg(1), A::Imm(1));
  f.Op(kOpMove, false, A::Reg(2), A::Imm(0x04047064));
  f.Op(kOpShr, false, A::Reg(2), A::Reg(1));  // bits 0 to 2: the slots to look at
  // R3 is the current slot's bit position in the bundle: 5, then 46 and 87 as 41 is added; the
  // loop ends at 128, so three slots.
  f.Op(kOpMove, false, A::Reg(3), A::Imm(5));
  f.Bind(slot);
  f.Op(kOpTest, false, A::Reg(2), A::Imm(1));
  f.Op(kOpJumpZero, false, A::Label(nextSlot));
  // The 4 bits at slot bit 37 come from the 32-bit word at byte (R3 + 37) / 8, shifted by (R3 +
  // 37) % 8.
  f.Op(kOpMove, false, A::Reg(1), A::Reg(3));
  f.Op(kOpAdd, false, A::Reg(1), A::Imm(37));
  f.Op(kOpMove, false, A::Reg(5), A::Reg(1));
  f.Op(kOpShr, false, A::Reg(5), A::Imm(3));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(0));
  f.Op(kOpMove, false, A::Reg(5), A::Mem(5));
  f.Op(kOpAnd, false, A::Reg(1), A::Imm(7));
  f.Op(kOpShr, false, A::Reg(5), A::Reg(1));
  f.Op(kOpAnd, false, A::Reg(5), A::Imm(15));
  f.Op(kOpCompare, false, A::Reg(5), A::Imm(5));
  f.Op(kOpJumpNotZero, false, A::Label(nextSlot));
  // R2 (slot mask) and R3 (slot position) are saved because the rewrite below uses both registers.
  f.Op(kOpPush, false, A::Reg(2));
  f.Op(kOpPush, false, A::Reg(3));
  // The 20-bit field at slot bit 13 lies within the four bytes at (R3 + 13) / 8, as its shift is
  // at most 7 and 7 + 20 < 32.
  f.Op(kOpMove, false, A::Reg(1), A::Reg(3));
  f.Op(kOpAdd, false, A::Reg(1), A::Imm(13));
  f.Op(kOpMove, false, A::Reg(5), A::Reg(1));
  f.Op(kOpShr, false, A::Reg(5), A::Imm(3));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(0));  // the four bytes holding the target
  f.Op(kOpAnd, false, A::Reg(1), A::Imm(7));  // and its shift within them
  f.Op(kOpMove, false, A::Reg(2), A::Mem(5));
  f.Op(kOpShr, false, A::Reg(2), A::Reg(1));
  // Subtracting the bundle number and keeping 20 bits wraps the target modulo 2^20.
  f.Op(kOpSub, false, A::Reg(2), A::Reg(6));
  f.Op(kOpAnd, false, A::Reg(2), A::Imm(0xFFFFF));
  // Only the 20 field bits of the word are replaced: a mask clears them and the new value is ORed
  // in, so neighbouring bits keep their values.
  f.Op(kOpShl, false, A::Reg(2), A::Reg(1));
  f.Op(kOpMove, false, A::Reg(3), A::Imm(0xFFFFF));
  f.Op(kOpShl, false, A::Reg(3), A::Reg(1));
  f.Op(kOpNot, false, A::Reg(3));
  f.Op(kOpAnd, false, A::Mem(5), A::Reg(3));
  f.Op(kOpOr, false, A::Mem(5), A::Reg(2));
  f.Op(kOpPop, false, A::Reg(3));
  f.Op(kOpPop, false, A::Reg(2));
  f.Bind(nextSlot);
  f.Op(kOpShr, false, A::Reg(2), A::Imm(1));
  f.Op(kOpAdd, false, A::Reg(3), A::Imm(41));
  f.Op(kOpCompare, false, A::Reg(3), A::Imm(128));
  f.Op(kOpJumpBelow, false, A::Label(slot));
  f.Bind(next);
  // Next bundle: 16 bytes on, bundle number plus one.
  f.Op(kOpAdd, false, A::Reg(0), A::Imm(16));
  f.Op(kOpInc, false, A::Reg(6));
  f.Op(kOpJump, false, A::Label(bundle));
  f.Bind(end);
  f.Op(kOpReturn);
  return f.Finish(bits);
}

std::vector<uint8_t> ByteDeltaProgram(size_t* bits) {
  FilterAssembler f;
  int end = f.NewLabel(), channel = f.NewLabel(), byte = f.NewLabel(), next = f.NewLabel();
  // Output goes at offset L, after the input; its end 2L must lie below the global area.
  f.Op(kOpMove, false, A::Mem(3, kGlobalBlockPosition), A::Reg(4));
  f.Op(kOpMove, false, A::Reg(6), A::Reg(4));
  f.Op(kOpAdd, false, A::Reg(6), A::Reg(4));  // 2L: the output's end
  f.Op(kOpCompare, false, A::Reg(6), A::Reg(3));
  f.Op(kOpJumpAboveEqual, false, A::Label(end));
  // R1 reads the source in order; R2 counts channels up to R0, the channel count.
  f.Op(kOpSub, false, A::Reg(1), A::Reg(1));
  f.Op(kOpSub, false, A::Reg(2), A::Reg(2));
  f.Bind(channel);
  f.Op(kOpCompare, false, A::Reg(2), A::Reg(0));
  f.Op(kOpJumpAboveEqual, false, A::Label(end));
  // Output bytes of channel c sit at L + c, L + c + R0 and so on, up to 2L.
  f.Op(kOpMove, false, A::Reg(5), A::Reg(4));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(2));
  f.Op(kOpSub, false, A::Reg(3), A::Reg(3));
  f.Bind(byte);
  f.Op(kOpCompare, false, A::Reg(5), A::Reg(6));
  f.Op(kOpJumpAboveEqual, false, A::Label(next));
  // The encoder sent prev minus each byte, so prev minus the code byte rebuilds it and becomes the
  // next prev: bytes 10, 7 are sent as 246, 3, and here 0 - 246 = 10 and 10 - 3 = 7.
  f.Op(kOpSub, true, A::Reg(3), A::Mem(1));
  f.Op(kOpMove, true, A::Mem(5), A::Reg(3));
  f.Op(kOpInc, false, A::Reg(1));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(0));
  f.Op(kOpJump, false, A::Label(byte));
  f.Bind(next);
  f.Op(kOpInc, false, A::Reg(2));
  f.Op(kOpJump, false, A::Label(channel));
  f.Bind(end);
  f.Op(kOpReturn);
  return f.Finish(bits);
}

std::vector<uint8_t> CaseMarkersProgram(size_t* bits) {
  FilterAssembler f;
  int end = f.NewLabel(), loop = f.NewLabel(), store = f.NewLabel(), done = f.NewLabel();
  f.Op(kOpMove, false, A::Reg(6), A::Reg(4));
  f.Op(kOpAdd, false, A::Reg(6), A::Reg(4));
  f.Op(kOpCompare, false, A::Reg(6), A::Reg(3));
  f.Op(kOpJumpAboveEqual, false, A::Label(end));
  // R0 reads the input from 0 and R1 writes the output from L; R1 never passes R0 + L since each
  // output byte uses at least one input byte.
  f.Op(kOpSub, false, A::Reg(0), A::Reg(0));
  f.Op(kOpMove, false, A::Reg(1), A::Reg(4));
  f.Bind(loop);
  f.Op(kOpCompare, false, A::Reg(0), A::Reg(4));
  f.Op(kOpJumpAboveEqual, false, A::Label(done));
  f.Op(kOpMoveZx, false, A::Reg(2), A::Mem(0));
  f.Op(kOpInc, false, A::Reg(0));
  // Bytes other than the marker 2 are copied as they are.
  f.Op(kOpCompare, false, A::Reg(2), A::Imm(2));
  f.Op(kOpJumpNotZero, false, A::Label(store));
  f.Op(kOpCompare, false, A::Reg(0), A::Reg(4));  // a marker at the end is copied
  f.Op(kOpJumpAboveEqual, false, A::Label(store));
  // After a marker, another 2 stands for a literal 2; any other byte loses 32 in byte mode,
  // turning 'a' into 'A'.
  f.Op(kOpMoveZx, false, A::Reg(2), A::Mem(0));
  f.Op(kOpInc, false, A::Reg(0));
  f.Op(kOpCompare, false, A::Reg(2), A::Imm(2));
  f.Op(kOpJumpZero, false, A::Label(store));
  f.Op(kOpSub, true, A::Reg(2), A::Imm(32));
  f.Bind(store);
  f.Op(kOpMove, true, A::Mem(1), A::Reg(2));
  f.Op(kOpInc, false, A::Reg(1));
  f.Op(kOpJump, false, A::Label(loop));
  f.Bind(done);
  // The output length R1 - L and position L go to the global area, so the block shrinks to the
  // decoded text.
  f.Op(kOpSub, false, A::Reg(1), A::Reg(4));
  f.Op(kOpMove, false, A::Mem(3, kGlobalBlockLength), A::Reg(1));
  f.Op(kOpMove, false, A::Mem(3, kGlobalBlockPosition), A::Reg(4));
  f.Bind(end);
  f.Op(kOpReturn);
  return f.Finish(bits);
}

std::vector<uint8_t> AudioPredictorProgram(size_t* bits) {
  // The predictor state of a channel lives in a frame below the stack: PB 0, PD 4, D1 8,
  // D2 12, D3 16, K1 20, K2 24, K3 28, the seven error sums 32 to 56, n 60, the channel 64 and
  // the position 68. absAdd adds |R6| to the sum R3 points at and moves R3 to the next one.
  FilterAssembler f;
  int end = f.NewLabel(), channel = f.NewLabel(), clear = f.NewLabel(), sample = f.NewLabel(),
      find = f.NewLabel(), notLess = f.NewLabel(), clearSums = f.NewLabel(),
      increase = f.NewLabel(), counted = f.NewLabel(), nextChannel = f.NewLabel(),
      done = f.NewLabel(), absAdd = f.NewLabel(), positive = f.NewLabel();
  auto frame = [](uint32_t offset) { return offset == 0 ? A::Mem(7) : A::Mem(7, offset); };
  f.Op(kOpMove, false, A::Mem(3, kGlobalBlockPosition), A::Reg(4));
  f.Op(kOpMove, false, A::Reg(5), A::Reg(4));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(4));
  f.Op(kOpCompare, false, A::Reg(5), A::Reg(3));
  f.Op(kOpJumpAboveEqual, false, A::Label(end));
  // 72 bytes below the stack pointer form the frame; R7 is restored at done.
  f.Op(kOpSub, false, A::Reg(7), A::Imm(72));
  f.Op(kOpSub, false, A::Reg(1), A::Reg(1));
  f.Op(kOpMove, false, frame(64), A::Imm(0));
  f.Bind(channel);
  // Channels stop at the channel count R0 or at L, whichever comes first, as in the encoder.
  f.Op(kOpCompare, false, frame(64), A::Reg(0));
  f.Op(kOpJumpAboveEqual, false, A::Label(done));
  f.Op(kOpCompare, false, frame(64), A::Reg(4));
  f.Op(kOpJumpAboveEqual, false, A::Label(done));
  // Frame bytes 0 to 63 are zeroed for each channel (predictor, weights, sums and n); the channel
  // and position words are not.
  f.Op(kOpMove, false, A::Reg(6), A::Reg(7));
  f.Op(kOpMove, false, A::Reg(5), A::Reg(7));
  f.Op(kOpAdd, false, A::Reg(5), A::Imm(64));
  f.Bind(clear);
  f.Op(kOpMove, false, A::Mem(6), A::Imm(0));
  f.Op(kOpAdd, false, A::Reg(6), A::Imm(4));
  f.Op(kOpCompare, false, A::Reg(6), A::Reg(5));
  f.Op(kOpJumpBelow, false, A::Label(clear));
  f.Op(kOpMove, false, A::Reg(2), frame(64));
  // Position starts at the channel number and steps by the channel count.
  f.Op(kOpMove, false, frame(68), A::Reg(2));
  f.Bind(sample);
  f.Op(kOpCompare, false, frame(68), A::Reg(4));
  f.Op(kOpJumpAboveEqual, false, A::Label(nextChannel));
  f.Op(kOpMove, false, A::Reg(3), frame(12));  // D3 = D2, D2 = PD - D1, D1 = PD
  f.Op(kOpMove, false, frame(16), A::Reg(3));
  f.Op(kOpMove, false, A::Reg(3), frame(4));
  f.Op(kOpSub, false, A::Reg(3), frame(8));
  f.Op(kOpMove, false, frame(12), A::Reg(3));
  f.Op(kOpMove, false, A::Reg(3), frame(4));
  f.Op(kOpMove, false, frame(8), A::Reg(3));
  // Prediction = (8 * PB + K1 * D1 + K2 * D2 + K3 * D3) >> 3, with a logical shift.
  f.Op(kOpMove, false, A::Reg(3), frame(0));  // the prediction
  f.Op(kOpShl, false, A::Reg(3), A::Imm(3));
  for (uint32_t k = 0; k < 3; k++) {
    f.Op(kOpMove, false, A::Reg(5), frame(20 + 4 * k));
    f.Op(kOpMul, false, A::Reg(5), frame(8 + 4 * k));
    f.Op(kOpAdd, false, A::Reg(3), A::Reg(5));
  }
  f.Op(kOpShr, false, A::Reg(3), A::Imm(3));
  f.Op(kOpMoveZx, false, A::Reg(5), A::Mem(1));  // the coded byte
  f.Op(kOpInc, false, A::Reg(1));
  // The value is prediction minus the coded byte, undoing the encoder's residual; its low byte is
  // written at L + position.
  f.Op(kOpSub, false, A::Reg(3), A::Reg(5));
  f.Op(kOpMove, false, A::Reg(6), A::Reg(4));
  f.Op(kOpAdd, false, A::Reg(6), frame(68));
  f.Op(kOpMove, true, A::Mem(6), A::Reg(3));
  f.Op(kOpMove, false, A::Reg(6), A::Reg(3));
  f.Op(kOpSub, false, A::Reg(6), frame(0));
  f.Op(kOpMoveSx, false, A::Reg(6), A::Reg(6));
  f.Op(kOpMove, false, frame(4), A::Reg(6));
  // PB takes the new value only after PD was computed from the old one.
  f.Op(kOpMoveZx, false, A::Reg(3), A::Reg(3));
  f.Op(kOpMove, false, frame(0), A::Reg(3));
  // D is the coded byte through MoveSx, times 8; the seven sums then grow by |D|, |D - D1|, |D +
  // D1|, |D - D2|, |D + D2|, |D - D3| and |D + D3|, each absAdd call moving R3 on.
  f.Op(kOpMoveSx, false, A::Reg(5), A::Reg(5));
  f.Op(kOpShl, false, A::Reg(5), A::Imm(3));  // D
  f.Op(kOpMove, false, A::Reg(3), A::Reg(7));
  f.Op(kOpAdd, false, A::Reg(3), A::Imm(32));
  f.Op(kOpMove, false, A::Reg(6), A::Reg(5));
  f.Op(kOpCall, false, A::Label(absAdd));
  for (uint32_t k = 0; k < 3; k++) {
    for (FilterOpcode op : {kOpSub, kOpAdd}) {
      f.Op(kOpMove, false, A::Reg(6), A::Reg(5));
      f.Op(op, false, A::Reg(6), frame(8 + 4 * k));
      f.Op(kOpCall, false, A::Label(absAdd));
    }
  }
  // Adaptation runs when the low five bits of n are zero, so before samples 0, 32, 64 and so on,
  // since n is incremented only afterwards.
  f.Op(kOpTest, false, frame(60), A::Imm(0x1F));
  f.Op(kOpJumpNotZero, false, A::Label(counted));
  f.Op(kOpMove, false, A::Reg(5), frame(32));  // the first smallest sum
  // R2 ends as the index j of the smallest sum; the unsigned at-or-above test keeps the first one
  // on ties.
  f.Op(kOpSub, false, A::Reg(2), A::Reg(2));
  f.Op(kOpMove, false, A::Reg(3), A::Reg(7));
  f.Op(kOpAdd, false, A::Reg(3), A::Imm(36));
  f.Op(kOpMove, false, A::Reg(6), A::Imm(1));
  f.Bind(find);
  f.Op(kOpCompare, false, A::Mem(3), A::Reg(5));
  f.Op(kOpJumpAboveEqual, false, A::Label(notLess));
  f.Op(kOpMove, false, A::Reg(5), A::Mem(3));
  f.Op(kOpMove, false, A::Reg(2), A::Reg(6));
  f.Bind(notLess);
  f.Op(kOpAdd, false, A::Reg(3), A::Imm(4));
  f.Op(kOpInc, false, A::Reg(6));
  f.Op(kOpCompare, false, A::Reg(6), A::Imm(7));
  f.Op(kOpJumpBelow, false, A::Label(find));
  // All seven sums are cleared whether or not a weight changes.
  f.Op(kOpMove, false, A::Reg(3), A::Reg(7));
  f.Op(kOpAdd, false, A::Reg(3), A::Imm(32));
  f.Op(kOpMove, false, A::Reg(6), A::Reg(7));
  f.Op(kOpAdd, false, A::Reg(6), A::Imm(60));
  f.Bind(clearSums);
  f.Op(kOpMove, false, A::Mem(3), A::Imm(0));
  f.Op(kOpAdd, false, A::Reg(3), A::Imm(4));
  f.Op(kOpCompare, false, A::Reg(3), A::Reg(6));
  f.Op(kOpJumpBelow, false, A::Label(clearSums));
  // j = 0, the plain |D| sum, leaves the weights alone.
  f.Op(kOpTest, false, A::Reg(2), A::Reg(2));
  f.Op(kOpJumpZero, false, A::Label(counted));
  // j = 3 or 4 gives (j + 1) / 2 = 2, so R3 = R7 + 2 * 4 + 16, the K2 word at 24.
  f.Op(kOpMove, false, A::Reg(3), A::Reg(2));  // K of (j + 1) / 2
  f.Op(kOpInc, false, A::Reg(3));
  f.Op(kOpShr, false, A::Reg(3), A::Imm(1));
  f.Op(kOpShl, false, A::Reg(3), A::Imm(2));
  f.Op(kOpAdd, false, A::Reg(3), A::Reg(7));
  f.Op(kOpAdd, false, A::Reg(3), A::Imm(16));
  // Odd j (a D - Dk sum) lowers K by one unless it is already below -16; even j raises it unless
  // it is already 16 or more.
  f.Op(kOpTest, false, A::Reg(2), A::Imm(1));
  f.Op(kOpJumpZero, false, A::Label(increase));
  f.Op(kOpCompare, false, A::Mem(3), A::Imm(0xFFFFFFF0u));
  f.Op(kOpJumpSign, false, A::Label(counted));
  f.Op(kOpDec, false, A::Mem(3));
  f.Op(kOpJump, false, A::Label(counted));
  f.Bind(increase);
  f.Op(kOpCompare, false, A::Mem(3), A::Imm(16));
  f.Op(kOpJumpNotSign, false, A::Label(counted));
  f.Op(kOpInc, false, A::Mem(3));
  f.Bind(counted);
  // n counts samples; the position moves one frame of R0 channels on.
  f.Op(kOpInc, false, frame(60));
  f.Op(kOpAdd, false, frame(68), A::Reg(0));
  f.Op(kOpJump, false, A::Label(sample));
  f.Bind(nextChannel);
  f.Op(kOpInc, false, frame(64));
  f.Op(kOpJump, false, A::Label(channel));
  f.Bind(done);
  f.Op(kOpAdd, false, A::Reg(7), A::Imm(72));
  f.Bind(end);
  f.Op(kOpReturn);
  // absAdd lies after the return so the main path never falls into it; only the Call commands
  // reach it.
  f.Bind(absAdd);
  f.Op(kOpTest, false, A::Reg(6), A::Reg(6));
  f.Op(kOpJumpNotSign, false, A::Label(positive));
  f.Op(kOpNeg, false, A::Reg(6));
  f.Bind(positive);
  f.Op(kOpAdd, false, A::Mem(3), A::Reg(6));
  f.Op(kOpAdd, false, A::Reg(3), A::Imm(4));
  f.Op(kOpReturn);
  return f.Finish(bits);
}

std::vector<uint8_t> StandardFilterCode(StandardFilter filter) {
  uint32_t length = 0, crc = 0;
  // An unknown filter yields an empty code.
  if (!StandardFilterSignature(filter, &length, &crc)) return {};
  std::vector<uint8_t> code;
  size_t bits = 0;
  // Filters with no program here keep an empty code and bits = 0, which ends in the same
  // signature-only code as the fallback below.
  if (filter == StandardFilter::CallAddresses || filter == StandardFilter::CallJumpAddresses)
    code = CallAddressesProgram(filter == StandardFilter::CallJumpAddresses, &bits);
  if (filter == StandardFilter::RgbPredictor) code = RgbPredictorProgram(&bits);
  if (filter == StandardFilter::Ia64Branches) code = Ia64BranchesProgram(&bits);
  if (filter == StandardFilter::AudioPredictor) code = AudioPredictorProgram(&bits);
  // Where no program fits, the code only carries the signature: a check byte, zeros and the
  // CRC adjustment (the decoder runs the native filter and never parses it).
  if (bits + 32 > size_t(length) * 8) {
    code.assign(1, 0);
    bits = 8;
  }
  // Zero padding to the exact length; the padding bits are among the free bits the CRC adjustment
  // may flip.
  code.resize(length, 0);
  // Fails when the free bits cannot reach the CRC; bits below 8 occur only without a program, and
  // the floor keeps the check byte out of the free range.
  if (!SetCodeCrc(&code, bits < 8 ? 8 : bits, crc)) return {};
  return code;
}

// Filter byte code: command encoding, the check byte, and CRC adjustment.
#include "pack/filter_code.h"

#include "crypt/crc32.h"

namespace {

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
  return uint64_t(c) | (uint64_t(uint8_t(x ^ code[0])) << 32);
}

}  // namespace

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

void FilterAssembler::Op(FilterOpcode opcode, bool byteMode, AsmOperand a, AsmOperand b) {
  commands_.push_back({opcode, byteMode && HasByteMode(opcode), a, b});
}

int FilterAssembler::NewLabel() {
  labels_.push_back(-1);
  return int(labels_.size()) - 1;
}

void FilterAssembler::Bind(int label) { labels_[size_t(label)] = int(commands_.size()); }

std::vector<uint8_t> FilterAssembler::Finish() const {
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
    if (e.opcode < 8)
      w.PutBits(e.opcode, 4);
    else
      w.PutBits(uint32_t(e.opcode) + 24, 6);
    if (HasByteMode(e.opcode)) w.PutBits(e.byteMode ? 1 : 0, 1);
    const AsmOperand* ops[2] = {&e.a, &e.b};
    for (const AsmOperand* op : ops) {
      if (op->kind == OperandKind::None) continue;
      uint32_t value = op->value;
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
  std::vector<uint8_t> code = w.Finish();
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
  return code;
}

bool SetCodeCrc(std::vector<uint8_t>* code, size_t adjustAt, uint32_t crc) {
  std::vector<uint8_t>& c = *code;
  if (adjustAt == 0 || adjustAt + 4 > c.size()) return false;
  // Unknowns: the 8 bits of byte 0 and the 32 bits of the adjustment bytes. Both checks are
  // affine in them (CRC-32 is linear), so one elimination over GF(2) finds the bits.
  size_t bytePos[40];
  int bitPos[40];
  for (int i = 0; i < 8; i++) bytePos[i] = 0, bitPos[i] = i;
  for (int i = 0; i < 32; i++) bytePos[8 + i] = adjustAt + size_t(i / 8), bitPos[8 + i] = i % 8;
  const uint64_t base = Mismatch(c, crc);
  uint64_t column[40];
  for (int i = 0; i < 40; i++) {
    c[bytePos[i]] ^= uint8_t(1u << bitPos[i]);
    column[i] = Mismatch(c, crc) ^ base;
    c[bytePos[i]] ^= uint8_t(1u << bitPos[i]);
  }
  // Rows: the 40 checks; solve column * x = base.
  uint64_t rows[40];  // bit i: unknown i; bit 40: right-hand side
  for (int r = 0; r < 40; r++) {
    uint64_t row = 0;
    for (int i = 0; i < 40; i++)
      if ((column[i] >> r) & 1) row |= uint64_t(1) << i;
    if ((base >> r) & 1) row |= uint64_t(1) << 40;
    rows[r] = row;
  }
  int pivotRow[40];
  int rank = 0;
  for (int col = 0; col < 40; col++) {
    int found = -1;
    for (int r = rank; r < 40; r++)
      if ((rows[r] >> col) & 1) { found = r; break; }
    if (found < 0) return false;
    uint64_t t = rows[found];
    rows[found] = rows[rank];
    rows[rank] = t;
    for (int r = 0; r < 40; r++)
      if (r != rank && ((rows[r] >> col) & 1)) rows[r] ^= rows[rank];
    pivotRow[col] = rank++;
  }
  for (int i = 0; i < 40; i++)
    if ((rows[pivotRow[i]] >> 40) & 1) c[bytePos[i]] ^= uint8_t(1u << bitPos[i]);
  return Mismatch(c, crc) == 0;
}

using A = AsmOperand;

std::vector<uint8_t> CallAddressesProgram(bool jumpsToo) {
  FilterAssembler f;
  int loop = f.NewLabel(), found = f.NewLabel(), positive = f.NewLabel(), store = f.NewLabel(),
      skip = f.NewLabel(), end = f.NewLabel();
  f.Op(kOpCompare, false, A::Reg(4), A::Reg(3));  // blocks up to the global area only
  f.Op(kOpJumpAboveEqual, false, A::Label(end));
  f.Op(kOpSub, false, A::Reg(4), A::Imm(4));
  f.Op(kOpXor, false, A::Reg(0), A::Reg(0));
  f.Op(kOpMove, false, A::Reg(1), A::Imm(1));
  f.Op(kOpShl, false, A::Reg(1), A::Imm(24));
  f.Bind(loop);
  f.Op(kOpCompare, false, A::Reg(0), A::Reg(4));
  f.Op(kOpJumpNotSign, false, A::Label(end));
  f.Op(kOpMoveZx, false, A::Reg(2), A::Mem(0));
  f.Op(kOpInc, false, A::Reg(0));
  f.Op(kOpCompare, true, A::Reg(2), A::Imm(0xE8));
  if (jumpsToo) {
    f.Op(kOpJumpZero, false, A::Label(found));
    f.Op(kOpCompare, true, A::Reg(2), A::Imm(0xE9));
  }
  f.Op(kOpJumpNotZero, false, A::Label(loop));
  f.Bind(found);
  f.Op(kOpMove, false, A::Reg(2), A::Mem(0));
  f.Op(kOpMove, false, A::Reg(5), A::Reg(0));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(6));
  f.Op(kOpTest, false, A::Reg(2), A::Reg(2));
  f.Op(kOpJumpNotSign, false, A::Label(positive));
  f.Op(kOpAdd, false, A::Reg(5), A::Reg(2));
  f.Op(kOpJumpSign, false, A::Label(skip));
  f.Op(kOpAdd, false, A::Reg(2), A::Reg(1));
  f.Op(kOpJump, false, A::Label(store));
  f.Bind(positive);
  f.Op(kOpCompare, false, A::Reg(2), A::Reg(1));
  f.Op(kOpJumpAboveEqual, false, A::Label(skip));
  f.Op(kOpSub, false, A::Reg(2), A::Reg(5));
  f.Bind(store);
  f.Op(kOpMove, false, A::Mem(0), A::Reg(2));
  f.Bind(skip);
  f.Op(kOpAdd, false, A::Reg(0), A::Imm(4));
  f.Op(kOpJump, false, A::Label(loop));
  f.Bind(end);
  f.Op(kOpReturn);
  return f.Finish();
}

std::vector<uint8_t> StandardFilterCode(StandardFilter filter) {
  uint32_t length = 0, crc = 0;
  if (!StandardFilterSignature(filter, &length, &crc)) return {};
  std::vector<uint8_t> code;
  if (filter == StandardFilter::CallAddresses || filter == StandardFilter::CallJumpAddresses)
    code = CallAddressesProgram(filter == StandardFilter::CallJumpAddresses);
  // Where the program does not fit, the code only carries the signature: a check byte, zeros
  // and the CRC adjustment (the decoder runs the native filter and never parses it).
  if (code.size() + 4 > length) code.assign(1, 0);
  const size_t programEnd = code.size();
  code.resize(length, 0);
  // Some places leave the checks short of full rank; the bytes after the program all work.
  for (size_t at = length - 4; at >= programEnd && at > 0; at--) {
    std::vector<uint8_t> trial = code;
    if (SetCodeCrc(&trial, at, crc)) return trial;
  }
  return {};
}

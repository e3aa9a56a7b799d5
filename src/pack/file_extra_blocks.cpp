// Security and stream sub-blocks.
#include "pack/file_extra_blocks.h"

namespace {

// Every extra sub-block is stored with zero attributes; only the kind tag used as its name
// differs.
EntrySpec ExtraSpec(const char* kind) {
  EntrySpec spec;
  spec.type = kBlockSub;
  spec.name = kind;
  spec.method = kMethodStored;
  spec.attributes = 0;
  return spec;
}

}  // namespace

// Each UTF-16 unit becomes two bytes, low byte first: ":s" gives ':' 0 's' 0.
ByteVector StreamNameBytes(const std::u16string& name) {
  ByteVector bytes;
  for (char16_t c : name) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

void AddSecurityBlock(ArchiveWriter& writer, const ByteVector& descriptor) {
  writer.AddEntry(ExtraSpec(kSubSecurity), descriptor.data(), descriptor.size());
}

// The name goes into the spec's subData, the content into the entry's data.
void AddStreamBlock(ArchiveWriter& writer, const std::u16string& name, const ByteVector& content) {
  EntrySpec spec = ExtraSpec(kSubStream);
  spec.subData = StreamNameBytes(name);
  writer.AddEntry(spec, content.data(), content.size());
}

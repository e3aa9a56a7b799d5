// Writes the starting corpora of the fuzz targets, made by the pack library the way kubpack
// makes archives: stored, levels 1, 3 and 5, solid, encrypted data (-p, both key derivations),
// encrypted headers (-hp), a comment sub-block, a stub in front; and for the LZ decoder the
// raw packed streams of single files and of solid pairs.
// Usage: make_seeds OUTPUT_FOLDER  (creates archive/, lz/ and filter/ below it)
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "fuzz_support.h"
#include "pack/archive_writer.h"
#include "pack/filter_code.h"
#include "pack/filter_planner.h"
#include "pack/lz_encoder.h"
#include "pack/lz_packer.h"
#include "pack/tree_packer.h"

namespace {

// One entry of a seed archive: a folder entry is written as a header alone, and a name's
// backslashes mark the folder it lies in.
struct Sample {
  std::string name;
  ByteVector data;
  bool folder = false;
};

// Words are picked by the index i = i * 7 + 3, so the text begins "archive window match header "
// and keeps repeating words for the LZ coder to match; the last word is cut off where size is
// reached.
ByteVector Text(size_t size) {
  static const char* words[] = {"archive ", "header ", "block ", "window ", "match ",
                                "literal ", "table\n", "solid ", "volume ", "salt "};
  ByteVector out;
  for (unsigned i = 0; out.size() < size; i = i * 7 + 3)
    for (const char* w = words[i % 10]; *w != 0 && out.size() < size; ++w) out.push_back(uint8_t(*w));
  return out;
}

// A linear congruential generator that keeps bits 16 to 23 of each state; the same seed always
// gives the same bytes, so the seeds come out alike on every run.
ByteVector Noise(size_t size, uint32_t seed) {
  ByteVector out(size);
  for (uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return out;
}

// Value v is repeated 1 + v % 300 times (0 once, 1 twice, ...), so 5000 bytes hold about a hundred
// runs; the byte wraps at 256 while the run lengths keep growing.
ByteVector Runs(size_t size) {
  ByteVector out;
  for (int value = 0; out.size() < size; value++) out.insert(out.end(), 1 + value % 300, uint8_t(value));
  out.resize(size);
  return out;
}

// Every salt costs a key derivation per run; encrypted seeds keep to few entries so that the
// reader's cache of four keys holds them all.
std::vector<Sample> Samples(bool few = false) {
  std::vector<Sample> samples;
  samples.push_back({"docs", {}, true});
  samples.push_back({"docs\\readme.txt", Text(3000)});
  // Encrypted recipes get only the folder and readme.txt, one salted file.
  if (few) return samples;
  samples.push_back({"empty", {}});
  samples.push_back({"data.bin", Noise(700, 7)});
  samples.push_back({"docs\\runs.dat", Runs(5000)});
  samples.push_back({"docs\\again.txt", Text(2500)});
  return samples;
}

struct Recipe {
  const char* name;
  int level;  // 0: stored
  bool solid;
  bool encrypt;
  bool encryptHeaders;
  // Written into the main header and, for encrypted entries, used as their unpack version.
  uint8_t version;
  bool comment;
  bool stub;
};

// Writes in the order the reader expects: optional stub, marker, main header, optional comment
// sub-block, the entries, then the end block.
ByteVector Pack(const Recipe& recipe) {
  ArchiveWriter writer;
  if (recipe.stub) {
    ByteVector stub = Noise(300, 99);
    stub[0] = 'M';
    stub[1] = 'Z';
    writer.AppendBytes(stub.data(), stub.size());
  }
  if (recipe.encrypt) writer.SetPassword(kFuzzPassword);
  writer.WriteMarker();
  // Stored data is never solid, even when a recipe asks for it.
  bool solid = recipe.solid && recipe.level > 0;
  writer.WriteMainHeader(PackerMainSpec(solid, recipe.encryptHeaders, recipe.version));
  if (recipe.comment) {
    EntrySpec comment;
    comment.type = kBlockSub;
    comment.name = kSubComment;
    const char text[] = ";Setup=setup.exe\r\nTitle=Seed\r\n";
    comment.subData.assign(text, text + sizeof(text) - 1);
    writer.AddEntry(comment);
  }
  LzPacker lz(recipe.level, solid);
  StoredPacker stored;
  DataPacker& packer = recipe.level > 0 ? static_cast<DataPacker&>(lz) : stored;
  for (const Sample& sample : Samples(recipe.encrypt)) {
    EntrySpec spec;
    spec.name = sample.name;
    spec.times[kTimeModification].time.year = 2021;
    spec.times[kTimeModification].time.month = 3;
    spec.times[kTimeModification].time.day = 4;
    spec.times[kTimeModification].time.second = 5;  // odd: kept in the extended-times field
    spec.times[kTimeModification].time.fraction = 1234500;
    spec.times[kTimeModification].stored = true;
    if (sample.folder) {
      spec.directory = true;
      spec.attributes = kAttrFolder;
      writer.AddEntry(spec);
      continue;
    }
    spec.method = packer.Method();
    spec.unpackVersion = packer.UnpackVersion();
    spec.extraFlags |= packer.EntryFlags();
    if (recipe.encrypt) {
      spec.encrypted = true;
      // Encrypted entries take the recipe's version in place of the packer's, which is how v29 and
      // v36 pick the two key derivations.
      spec.unpackVersion = recipe.version;
    }
    // The CRC is taken over the unpacked sample and needs the table main builds first.
    writer.BeginEntry(spec, sample.data.size());
    packer.Pack(sample.data.data(), sample.data.size(), true, writer);
    uint32_t crc = Crc32Of(sample.data.data(), sample.data.size());
    writer.EndEntry(sample.data.size(), crc);
  }
  writer.WriteEndBlock();
  return writer.Bytes();
}

// False on a failed open, a short write or a failed close; callers add the result to their counts
// as 0 or 1.
bool Save(const std::string& name, const ByteVector& bytes) {
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Low three bytes, little-endian; sizes of 16 MiB or more lose their high bits.
void Put24(ByteVector& out, size_t value) {
  for (int i = 0; i < 3; i++) out.push_back(uint8_t(value >> (8 * i)));
}

// Seeds of the filter target (see filter_machine_fuzzer.cpp): packed files with filter
// records, and runs of every standard filter's code, recognised and parsed.
int FilterSeeds(const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  int written = 0;
  // A picture's rows, a table of records and call instructions, each filtered.
  ByteVector picture(54 + 48 * 3 * 40), table(16 * 2000), code(20000);
  // The usual bitmap header fields: data offset 54, header size 40, width 48, height 40, one
  // plane, 24 bits per pixel.
  picture[0] = 'B', picture[1] = 'M', picture[10] = 54, picture[14] = 40, picture[18] = 48;
  picture[22] = 40, picture[26] = 1, picture[28] = 24;
  for (size_t i = 54; i < picture.size(); i++) picture[i] = uint8_t(i / 3 + (i % 3) * 40);
  for (size_t i = 0; i < table.size(); i++) table[i] = uint8_t(i % 16 == 4 ? i / 16 : i / 256);
  // Every seventh byte is 0xE8, the x86 call opcode, so the call filter has addresses to convert.
  for (size_t i = 0; i + 5 < code.size(); i += 7) code[i] = 0xE8, code[i + 1] = uint8_t(i);
  const ByteVector* inputs[] = {&picture, &table, &code};
  const StandardFilter kinds[] = {StandardFilter::RgbPredictor, StandardFilter::ByteDelta,
                                  StandardFilter::CallJumpAddresses};
  for (int k = 0; k < 3; k++) {
    FilterSegment s;
    s.offset = k == 0 ? 54 : 0;
    s.length = inputs[k]->size() - s.offset;
    s.filter = kinds[k];
    // R0 is 147 (a row of 144 bytes plus 3) for the RGB filter and 16 channels for the delta
    // filter; the call filter needs none.
    s.r0 = k == 0 ? 48 * 3 + 3 : k == 1 ? 16 : 0;
    s.unit = k == 0 ? 48 * 3 : k == 1 ? 16 : 1;
    LzEncoder encoder;
    ByteVector packed;
    encoder.BeginFile(3, false);
    AddFilteredData(encoder, inputs[k]->data(), inputs[k]->size(), {s});
    // A failed encode stops here, and the program seeds below are skipped too.
    if (!encoder.FinishFile(&packed)) return written;
    // Mode byte 0 takes the target's packed-stream path.
    ByteVector seed = {0};
    Put24(seed, inputs[k]->size());
    seed.insert(seed.end(), packed.begin(), packed.end());
    written += Save(folder + "/stream-" + std::to_string(k), seed);
  }
  for (int f = 1; f <= 7; f++) {
    // parsed = 1 sets mode bit 1, which turns recognition off so the byte code is run.
    for (int parsed = 0; parsed < 2; parsed++) {
      ByteVector body = StandardFilterCode(StandardFilter(f));
      if (parsed && f <= 2) body = CallAddressesProgram(f == 2);
      // R0 = 3, R1 = 0 and R6 = 0x1000, little-endian; the 16-bit code length follows and cuts
      // longer bodies short.
      ByteVector seed = {uint8_t(1 | parsed * 2), 3, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
      seed.push_back(uint8_t(body.size()));
      seed.push_back(uint8_t(body.size() >> 8));
      seed.insert(seed.end(), body.begin(), body.end());
      for (int i = 0; i < 600; i++) seed.push_back(uint8_t(i % 7 == 0 ? 0xE8 : i * 3));
      written += Save(folder + "/run-" + std::to_string(f) + "-" + std::to_string(parsed), seed);
    }
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  BuildCrc32Table();
  std::string root = argv[1];
  // Folder errors are ignored; a failed write shows up as a lower count.
  mkdir(root.c_str(), 0755);
  mkdir((root + "/archive").c_str(), 0755);
  mkdir((root + "/lz").c_str(), 0755);
  int written = 0;

  static const Recipe recipes[] = {
      {"stored", 0, false, false, false, 29, false, false},
      {"m1", 1, false, false, false, 29, false, false},
      {"m3", 3, false, false, false, 29, true, false},
      {"m5", 5, false, false, false, 29, false, false},
      {"m3-solid", 3, true, false, false, 29, false, false},
      {"m5-solid-sfx", 5, true, false, false, 29, true, true},
      {"p-stored-v29", 0, false, true, false, 29, false, false},
      {"p-m3-v36", 3, false, true, false, 36, false, false},
      {"hp-stored-v29", 0, false, true, true, 29, false, false},
      {"hp-m3-solid-v36", 3, true, true, true, 36, false, false},
  };
  for (const Recipe& recipe : recipes)
    written += Save(root + "/archive/" + recipe.name + ".kub", Pack(recipe));

  // Raw LZ streams in the decoder target's framing (see lz_decoder_fuzzer.cpp).
  std::vector<Sample> samples = Samples();
  for (int level : {1, 3, 5}) {
    // Sample 0 is the folder, which has no data; the last sample pairs with sample 1, so each
    // level gives five seeds.
    for (size_t i = 1; i < samples.size(); i++) {
      const Sample& first = samples[i];
      const Sample& second = samples[i + 1 < samples.size() ? i + 1 : 1];
      LzEncoder encoder;
      std::vector<uint8_t> packed;
      // The first file always starts fresh; its unpacked and packed sizes go before its bytes.
      if (!encoder.Compress(first.data.data(), first.data.size(), level, false, &packed)) return 1;
      ByteVector seed;
      seed.push_back(i % 2);  // every other seed is a solid pair
      Put24(seed, first.data.size());
      Put24(seed, packed.size());
      seed.insert(seed.end(), packed.begin(), packed.end());
      // Odd indices add a second file packed solid on the same encoder, with only its unpacked
      // size given, since its packed bytes run to the end.
      if (i % 2 != 0) {
        packed.clear();
        if (!encoder.Compress(second.data.data(), second.data.size(), level, true, &packed))
          return 1;
        Put24(seed, second.data.size());
        seed.insert(seed.end(), packed.begin(), packed.end());
      }
      written += Save(root + "/lz/m" + std::to_string(level) + "-" + std::to_string(i), seed);
    }
  }
  written += FilterSeeds(root + "/filter");
  std::printf("make_seeds: %d seeds in %s\n", written, root.c_str());
  // Exits with 1 when no seed at all could be written.
  return written > 0 ? 0 : 1;
}

// The toolpath pictures of the shop page: a version and the program as it
// stands laid over each other, a program the checker faults drawn to its
// first fault, and the refusals.
#include "shop/toolpath.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "store/transaction.h"
#include "support/rig.h"

namespace ncw::shop {
namespace {

// The members dir, dos and store are declared in this order because each needs the one before it.
// The constructor copies the sample's machine file, so VMC1 is the only machine on this disk.
struct Disk {
  test::TempDir dir;
  std::unique_ptr<Dos> dos = OpenDataDirectory(dir.path().string()).value;
  ProgramStore store{dos.get(), "", {"torval", 1, ChangeKind::Received, nullptr}};
  Disk() {
    test::WriteHostFile(dir / "MDF-VMC1", test::ReadHostFile(std::string(NCW_SOURCE_DIR) + "/sample/disk/MDF-VMC1"));
  }
  // A second store of 0050 keeps the text it replaces as version 1. A failed ASSERT leaves only
  // this helper: the calling test runs on, marked as failed.
  void Store(const std::vector<std::string>& blocks) {
    ASSERT_EQ(StoreProgramFile(store, "0050", "HOLES", CharacterCount(blocks), HeaderBlock("0050", "HOLES"), blocks),
              kOk);
  }
};

// The colours of the picture's pixels and how often each is there.
std::map<uint32_t, int> Colours(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::map<uint32_t, int> out;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  // Set after the header is read, because that step fills in the file's own format. PNG_IMAGE_SIZE
  // then allows three bytes a pixel, which the loop below counts on.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return out;
  // Packs red, green and blue as 0xRRGGBB, so 255, 255, 255 becomes 0xFFFFFF.
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) ++out[pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]];
  return out;
}
uint32_t Packed(const Rgb& c) { return c.r << 16 | c.g << 8 | c.b; }

TEST(ShopToolpath, TwoVersionsLaidOverEachOtherShowWhatMoved) {
  Disk d;
  d.Store({"N10 G90 G20 G00 X1. Y1.", "N20 G01 Z-.1 F10.", "N30 X3.", "N40 M30"});
  d.Store({"N10 G90 G20 G00 X1. Y1.", "N20 G01 Z-.1 F10.", "N30 X3. Y2.", "N40 M30"});
  // Version 1, with 0, the program as it stands, laid over it; -1 in that place means no second
  // side. The two differ only in N30, which ends at Y1 in one and at Y2 in the other.
  ToolpathRequest r{"0050", 1, 0, "VMC1", 1};
  const ToolpathResult both = DrawToolpath(*d.dos, d.store, r);
  ASSERT_FALSE(both.failure);
  ASSERT_EQ(both.noMachine, "");
  ASSERT_EQ(both.sides.size(), 2u);
  EXPECT_TRUE(both.sides[0].completed);
  EXPECT_TRUE(both.sides[1].completed);
  EXPECT_EQ(both.sides[0].version, 1);
  const std::map<uint32_t, int> colours = Colours(both.png);
  ASSERT_FALSE(colours.empty()) << "a PNG";
  EXPECT_GT(colours.at(Packed(kFirstColour)), 5) << "the first version's own line";
  EXPECT_GT(colours.at(Packed(kOverColour)), 5) << "the other's own line";
  // White marks the pixels both sides drew, so a side drawn alone has none, as checked below.
  EXPECT_GT(colours.at(0xFFFFFF), 100) << "the frame and the rapid both draw";
  // One alone: one colour.
  r.overVersion = -1;
  const std::map<uint32_t, int> one = Colours(DrawToolpath(*d.dos, d.store, r).png);
  EXPECT_EQ(one.count(Packed(kOverColour)), 0u);
  EXPECT_EQ(one.count(0xFFFFFF), 0u);
  EXPECT_GT(one.at(Packed(kFirstColour)), 100);
}

TEST(ShopToolpath, AFaultyProgramIsDrawnToItsFirstFault) {
  Disk d;
  d.Store({"N10 G90 G20 G00 X1. Y1.", "N20 G01 X2. F10. Q5", "N30 X3. B7"});
  const ToolpathResult r = DrawToolpath(*d.dos, d.store, {"0050", 0, -1, "VMC1", 1});
  ASSERT_EQ(r.sides.size(), 1u);
  EXPECT_FALSE(r.sides[0].completed);
  ASSERT_TRUE(r.sides[0].fault);
  // Blocks count from 1 here, without the header: N20 is the second.
  EXPECT_EQ(r.sides[0].fault->line, 2);
  EXPECT_EQ(r.sides[0].fault->block, "N20 G01 X2. F10. Q5");
  ASSERT_FALSE(r.sides[0].fault->messages.empty());
  EXPECT_FALSE(r.png.empty()) << "what was drawn before it";
}

TEST(ShopToolpath, Refusals) {
  Disk d;
  d.Store({"N10 X1."});
  EXPECT_NE(DrawToolpath(*d.dos, d.store, {"0050", 0, -1, "NONE", 1}).noMachine.find("MDF-NONE"), std::string::npos);
  EXPECT_NE(DrawToolpath(*d.dos, d.store, {"0050", 0, -1, "../x", 1}).noMachine, "");
  EXPECT_NE(DrawToolpath(*d.dos, d.store, {"0050", 0, -1, "VMC1", 4}).noMachine, "") << "no fourth plane";
  // Stored only once, the program has no older version. That is told through failure, while
  // noMachine speaks for the machine and the plane.
  const ToolpathResult noVersion = DrawToolpath(*d.dos, d.store, {"0050", 9, -1, "VMC1", 1});
  ASSERT_TRUE(noVersion.failure);
  EXPECT_EQ(noVersion.failure->why, Refusal::NoSuchVersion);
  EXPECT_EQ(MachineNames(*d.dos), std::vector<std::string>{"VMC1"});
}

}  // namespace
}  // namespace ncw::shop

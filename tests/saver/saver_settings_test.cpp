/*
 * Checks the fixed byte layout of the saver settings record: each numeric field is read back as a
 * 32-bit value at its offset and the music file name as a terminated string. A record cut short
 * decodes with the fields past its end left at their defaults.
 */
#include "saver/saver_settings.h"

#include <gtest/gtest.h>

namespace scenara::testing {
namespace {

TEST(SaverSettings, RecordLayout) {
    SaverSettings s;
    s.firstRun = 1;
    s.width = 1024;
    s.height = 768;
    s.bitsPerPixel = 16;
    s.musicMode = 2;
    s.musicFile = "tune.mod";
    s.reserved = 0x01020304;
    s.deviceMarker = 123;
    s.adapter = 1;
    s.device = 2;
    const Bytes b = EncodeSaverSettings(s);
    ASSERT_EQ(b.size(), kSaverSettingsSize);
    EXPECT_EQ(DecodeU32(&b[4]), 1024u);
    EXPECT_EQ(DecodeU32(&b[12]), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20])), "tune.mod");
    // The name starts at offset 20 and the next field at 276, so the name has 256 bytes.
    EXPECT_EQ(DecodeU32(&b[276]), 0x01020304u);
    EXPECT_EQ(DecodeU32(&b[280]), 123u);
    EXPECT_EQ(DecodeU32(&b[284]), 1u);
    EXPECT_EQ(DecodeU32(&b[288]), 2u);

    const SaverSettings back = DecodeSaverSettings(b);
    EXPECT_EQ(EncodeSaverSettings(back), b);
}

TEST(SaverSettings, ShortRecordKeepsDefaultsForTheMissingPart) {
    SaverSettings s;
    s.width = 640;
    s.height = 480;
    s.deviceMarker = 0;
    const Bytes b = EncodeSaverSettings(s);
    // Only 12 bytes are decoded, which hold width and height; bitsPerPixel and deviceMarker keep
    // their defaults, even though 0 was encoded for the marker.
    const SaverSettings back = DecodeSaverSettings(ByteSpan(b.data(), 12));
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 480);
    EXPECT_EQ(back.bitsPerPixel, 32);
    EXPECT_EQ(back.deviceMarker, kDeviceChoiceMarker);
}

}  // namespace
}  // namespace scenara::testing

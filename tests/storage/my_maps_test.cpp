/*
 * Checks that maps are kept as one-line files in the `maps` folder under the fixture's temporary
 * root, and that they come back as an ordered list. The tests build a map by decoding a fixed code
 * or by seeding the generator, save it, then inspect names, bytes and write times on disk
 * directly. Maps are compared through their encoded text in most places, since that text is also
 * what a file holds. The listing tests set write times by hand after saving, because saving stamps
 * the current time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "maps/map_code.h"
#include "storage/my_maps.h"
#include "storage/storage.h"
#include "tests/storage/storage_fixture.h"

namespace varnstar {
namespace {

using namespace varnstar::testing;

// The field after `AV1` is the seed: `RandomMap(100)` encodes to the same text with 100 in place
// of 42.
constexpr const char* Seed42 = "AV1-42-7-0-50-1-0-1";

// A code that does not decode records a failure and yields a default map, so the caller goes on
// without reading an empty optional.
GalaxyMap MapOf(const std::string& code) {
  auto map = DecodeMapCode(code);
  EXPECT_TRUE(map.has_value()) << code;
  return map.value_or(GalaxyMap{});
}

GalaxyMap RandomMap(uint32_t seed) {
  MapSettings settings;
  settings.seed = seed;
  return NewRandomMap(settings);
}

class MyMaps : public StorageTest {
 protected:
  fs::path Maps() const { return Folder() / "maps"; }

  // Pins a file's last-write time, so the listing order is tested without
  // relying on the clock's resolution.
  void SetWritten(const fs::path& path, int seconds) {
    fs::last_write_time(path, timeBase_ + std::chrono::seconds(seconds));
  }

  // One base for the whole test keeps the offsets comparable. It lies an hour back, so even the
  // largest offset used, 30 seconds, is older than a file written during the test.
  const fs::file_time_type timeBase_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
};

// Empty input leaves the hash at its starting value, and "abc" exercises the per-byte step.
// Authored maps take their file name from such a hash, so a different result would look for saved
// maps under other names.
TEST(MapFileNames, HashIsSixtyFourBitFnv1a) {
  EXPECT_EQ(Fnv1a64(""), 14695981039346656037ull);
  EXPECT_EQ(Fnv1a64("abc"), 16654208175385433931ull);
}

TEST_F(MyMaps, RandomMapIsSavedUnderItsCodeOnce) {
  const GalaxyMap map = MapOf(Seed42);
  EXPECT_FALSE(fs::exists(Folder()));
  ASSERT_TRUE(SaveToMyMaps(map));
  const fs::path file = Maps() / "AV1-42-7-0-50-1-0-1.avmap";
  EXPECT_EQ(ReadBytes(file), std::string(Seed42) + "\n");
  EXPECT_EQ(NamesIn(Maps()), std::set<std::string>{"AV1-42-7-0-50-1-0-1.avmap"});

  // Moves the write time almost an hour back, so a second write would show up as a jump to the
  // present.
  SetWritten(file, 5);
  // Read back instead of computed, because a file system may round the time it stores.
  const auto written = fs::last_write_time(file);
  ASSERT_TRUE(SaveToMyMaps(map));
  EXPECT_EQ(fs::last_write_time(file), written) << "saving again must not rewrite the file";
  EXPECT_EQ(NamesIn(Maps()).size(), 1u);
}

TEST_F(MyMaps, AuthoredMapIsSavedUnderTheHashOfItsCode) {
  // Reseating clears `generated`: seed and settings no longer describe the map, so its code
  // switches to the `AA1` form that spells out the contents. The seed 42 survives in the name as
  // hexadecimal 2A.
  const GalaxyMap reseated = ReseatRivals(MapOf(Seed42), 3, Difficulty::Hard);
  ASSERT_FALSE(reseated.generated);
  // `rfind` with position 0 can match at the start alone, which makes this a prefix check.
  ASSERT_EQ(EncodeMapCode(reseated).rfind("AA1.0.2.Sector~0000002A.Sol,", 0), 0u);
  ASSERT_TRUE(SaveToMyMaps(reseated));
  EXPECT_EQ(NamesIn(Maps()), std::set<std::string>{"AA1-819358604871982137.avmap"});
  EXPECT_EQ(ReadBytes(Maps() / "AA1-819358604871982137.avmap"), EncodeMapCode(reseated) + "\n");
  auto loaded = LoadMapFile(Maps() / "AA1-819358604871982137.avmap");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(EncodeMapCode(*loaded), EncodeMapCode(reseated));
}

// A taken name counts as saved if the file there holds the same map, and as a failure otherwise.
// The comparison looks past the line ending, so a CRLF copy passes although its bytes differ from
// what saving writes.
TEST_F(MyMaps, ANameTakenByAnotherMapFailsAndKeepsTheFile) {
  const GalaxyMap map = MapOf(Seed42);
  const std::string other = std::string("AV1-43-7-0-50-1-0-1") + "\n";
  WriteBytes(Maps() / "AV1-42-7-0-50-1-0-1.avmap", other);
  EXPECT_FALSE(SaveToMyMaps(map));
  EXPECT_EQ(ReadBytes(Maps() / "AV1-42-7-0-50-1-0-1.avmap"), other);

  // Same map with a CRLF line end: already saved.
  WriteBytes(Maps() / "AV1-42-7-0-50-1-0-1.avmap", std::string(Seed42) + "\r\n");
  EXPECT_TRUE(SaveToMyMaps(map));

  // Something that is not a map file at all stands at the name.
  fs::remove(Maps() / "AV1-42-7-0-50-1-0-1.avmap");
  fs::create_directories(Maps() / "AV1-42-7-0-50-1-0-1.avmap");
  EXPECT_FALSE(SaveToMyMaps(map));
  EXPECT_EQ(NamesIn(Maps()), std::set<std::string>{"AV1-42-7-0-50-1-0-1.avmap"}) << "no temporary file is left";
}

TEST_F(MyMaps, SaveFailsWithoutAFolder) {
  // A plain file where the storage folder belongs keeps the folder from being created.
  WriteBytes(root_ / "Varnstar", "");
  EXPECT_FALSE(SaveToMyMaps(MapOf(Seed42)));
  fs::remove(root_ / "Varnstar");
  // `WriteBytes` creates the parent, so this time the storage folder exists and the obstacle sits
  // one level deeper, at `maps`.
  WriteBytes(Maps(), "");
  EXPECT_FALSE(SaveToMyMaps(MapOf(Seed42)));
  EXPECT_FALSE(LoadMyMaps().has_value()) << "\"maps\" exists but cannot be listed";
}

// After the code a file may carry at most one CR and then at most one LF. Spaces, a second line
// ending, a second code or a byte order mark make it unreadable, and nothing is trimmed to rescue
// it.
TEST_F(MyMaps, MapFileFormIsOneStrictLine) {
  const std::string code = Seed42;
  struct Case {
    std::string bytes;
    bool reads;
  };
  const Case cases[] = {
      {code + "\n", true},
      {code, true},
      {code + "\r\n", true},
      {code + "\r", true},
      {code + "\n\n", false},
      {code + "\r\r\n", false},
      {" " + code + "\n", false},
      {code + " \n", false},
      {code + "\nAV1-43-7-0-50-1-0-1\n", false},
      {"", false},
      {"\n", false},
      {"\xEF\xBB\xBF" + code + "\n", false},
  };
  for (const Case& c : cases) {
    WriteBytes(Maps() / "a.avmap", c.bytes);
    auto map = LoadMapFile(Maps() / "a.avmap");
    EXPECT_EQ(map.has_value(), c.reads) << '"' << c.bytes << '"';
    if (map) {
      EXPECT_EQ(EncodeMapCode(*map), code);
    }
  }
  // Neither a missing file nor a folder with the right extension throws; both come back as no map.
  EXPECT_FALSE(LoadMapFile(Maps() / "missing.avmap"));
  fs::create_directories(Maps() / "folder.avmap");
  EXPECT_FALSE(LoadMapFile(Maps() / "folder.avmap"));
}

TEST_F(MyMaps, FileOf3003BytesIsSkippedEvenWithAValidFirstLine) {
  std::string bytes = std::string(Seed42) + "\n";
  bytes.resize(3003, '\n');
  WriteBytes(Maps() / "long.avmap", bytes);
  EXPECT_FALSE(LoadMapFile(Maps() / "long.avmap"));
  // A good map beside the oversized file shows that the listing drops the bad one and still
  // succeeds.
  ASSERT_TRUE(SaveToMyMaps(RandomMap(9)));
  auto maps = LoadMyMaps();
  ASSERT_TRUE(maps);
  ASSERT_EQ(maps->size(), 1u);
  EXPECT_EQ(EncodeMapCode(maps->front()), EncodeMapCode(RandomMap(9)));
}

TEST_F(MyMaps, ListingIsNewestFirstThenByCode) {
  // An empty optional never equals a vector, so this also proves that the call succeeded; a
  // missing folder is not an error.
  EXPECT_EQ(LoadMyMaps(), std::vector<GalaxyMap>{}) << "no \"maps\" folder yet: an empty list";

  const GalaxyMap a = RandomMap(100);
  const GalaxyMap b = RandomMap(2);
  const GalaxyMap c = RandomMap(3);
  ASSERT_TRUE(SaveToMyMaps(a));
  ASSERT_TRUE(SaveToMyMaps(b));
  ASSERT_TRUE(SaveToMyMaps(c));
  // `a` and `b` share a time to force the tie-break by code, while `c` is newer and must lead.
  SetWritten(Maps() / MyMapsFileName(a), 10);
  SetWritten(Maps() / MyMapsFileName(b), 10);
  SetWritten(Maps() / MyMapsFileName(c), 20);
  // Skipped: another letter case, a broken file, a temporary file, a folder.
  WriteBytes(Maps() / "AV1-5-7-0-50-1-0-1.AVMAP", "AV1-5-7-0-50-1-0-1\n");
  // Here the name is right and the content wrong; the skipped files around it hold valid codes
  // under names that do not qualify.
  WriteBytes(Maps() / "broken.avmap", "AV1-nope\n");
  WriteBytes(Maps() / "AV1-6-7-0-50-1-0-1.123.tmp", "AV1-6-7-0-50-1-0-1\n");
  fs::create_directories(Maps() / "AV1-8-7-0-50-1-0-1.avmap");

  auto maps = LoadMyMaps();
  ASSERT_TRUE(maps);
  std::vector<std::string> codes;
  for (const GalaxyMap& map : *maps) codes.push_back(EncodeMapCode(map));
  // "AV1-100-..." sorts before "AV1-2-..." byte by byte.
  EXPECT_EQ(codes, (std::vector<std::string>{EncodeMapCode(c), EncodeMapCode(a), EncodeMapCode(b)}));
  EXPECT_EQ(EncodeMapCode(a), "AV1-100-7-0-50-1-0-1");

  // A new time on `b` moves it from last to first, so the order follows the files' present times
  // at each listing.
  SetWritten(Maps() / MyMapsFileName(b), 30);
  maps = LoadMyMaps();
  ASSERT_TRUE(maps);
  ASSERT_EQ(maps->size(), 3u);
  EXPECT_EQ(EncodeMapCode(maps->front()), EncodeMapCode(b));
}

TEST_F(MyMaps, CopiesSavingTheSameMapTogetherAllSucceed) {
  const GalaxyMap map = ReseatRivals(MapOf(Seed42), 3, Difficulty::Hard);
  // `int` and not `bool`: `std::vector<bool>` packs its elements into shared bytes, and the
  // threads would race when writing their results.
  std::vector<int> saved(8, 0);
  std::vector<std::thread> threads;
  for (int& result : saved) threads.emplace_back([&map, &result] { result = SaveToMyMaps(map) ? 1 : 0; });
  for (std::thread& thread : threads) thread.join();
  // Whichever thread gets there first, the others must find the same map under the name and report
  // success too.
  EXPECT_EQ(saved, std::vector<int>(8, 1));
  EXPECT_EQ(NamesIn(Maps()), std::set<std::string>{"AA1-819358604871982137.avmap"});
  EXPECT_EQ(ReadBytes(Maps() / "AA1-819358604871982137.avmap"), EncodeMapCode(map) + "\n");
}

TEST_F(MyMaps, ListingFailsWithoutAStorageFolder) {
  // The fixture restores `LOCALAPPDATA` alone, so the two fallback variables need guards of their
  // own before they are unset.
  EnvGuard xdg("XDG_DATA_HOME");
  EnvGuard home("HOME");
  SetEnv("LOCALAPPDATA", std::nullopt);
  SetEnv("XDG_DATA_HOME", std::nullopt);
  SetEnv("HOME", std::nullopt);
  EXPECT_FALSE(LoadMyMaps().has_value());
  EXPECT_FALSE(SaveToMyMaps(MapOf(Seed42)));
}

}  // namespace
}  // namespace varnstar

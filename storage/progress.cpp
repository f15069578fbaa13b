/*
 * Keeps each fact as the name of a marker file, so loading means testing for a path or listing a
 * folder, and no marker is ever opened for its content. Switches and cleared levels are looked up
 * under names built from their numbers. A score is written into its own file name by
 * PendingScoreText and recovered by ParseScoreName, so those two must agree on order and format.
 * Storage failures come back as false, 0 or a shorter list; only an unknown universe throws.
 */
#include "storage/progress.h"

#include <stdexcept>
#include <system_error>

#include "core/text_numbers.h"
#include "sim/campaign.h"
#include "storage/storage.h"

namespace varnstar {

namespace fs = std::filesystem;

namespace {

const char* SwitchMarker(int32_t which) {
  switch (which) {
    case SwitchFleetButtons: return "fleet-buttons";
    case SwitchFleetBottomBar: return "fleet-bottom-bar";
    case SwitchHidePathBehind: return "fleet-hide-path-behind";
    case SwitchSoundOff: return "sound-off";
    default: return nullptr;
  }
}

// Medium's suffix is an empty string, which is a valid answer, so callers must test for nullptr
// and not for emptiness.
const char* DifficultySuffix(Difficulty difficulty) {
  switch (difficulty) {
    case Difficulty::Easy: return "-easy";
    case Difficulty::Medium: return "";
    case Difficulty::Hard: return "-hard";
    case Difficulty::VeryHard: return "-very-hard";
  }
  return nullptr;
}

constexpr std::string_view ScoreExtension = ".score";

// Without the empty check, an unknown storage folder would yield a bare file name relative to the
// working directory.
fs::path PendingScorePath(const PendingScore& score) {
  fs::path folder = StoragePath("pending-scores");
  if (folder.empty()) return {};
  return folder / (PendingScoreText(score) + std::string(ScoreExtension));
}

// The name must be exactly what we would have written for the numbers read
// from it: stream parsing alone would take "041", "+3" or trailing text.
std::optional<PendingScore> ParseScoreName(const std::string& fileName) {
  // Guards the subtraction below against wrapping and turns away a bare ".score".
  if (fileName.size() <= ScoreExtension.size()) return std::nullopt;
  const std::string stem = fileName.substr(0, fileName.size() - ScoreExtension.size());
  // Five numbers, one space apart.
  std::string_view rest = stem;
  // Each call eats one word and its space: "1 0 7 42 900" gives "1" and leaves "0 7 42 900". Two
  // spaces in a row give an empty word.
  auto word = [&rest] {
    const size_t space = rest.find(' ');
    const std::string_view taken = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    return taken;
  };
  // The calls share `rest`, so their order is the field order of PendingScoreText.
  const auto universeId = ReadNumber<int32_t>(word());
  const auto difficulty = ReadNumber<int32_t>(word());
  const auto level = ReadNumber<int32_t>(word());
  const auto turns = ReadNumber<int64_t>(word());
  const auto ships = ReadNumber<int64_t>(word());
  if (!universeId || !difficulty || !level || !turns || !ships || !rest.empty()) return std::nullopt;
  PendingScore score;
  score.universeId = *universeId;
  score.difficulty = *difficulty;
  score.level = *level;
  score.turns = *turns;
  score.ships = *ships;
  score.universe = score.universeId == 1003 ? 3 : score.universeId;
  const int32_t levels = UniverseLevelCount(score.universe);
  if (levels == 0) return std::nullopt;
  if (score.difficulty < 0 || score.difficulty > 3) return std::nullopt;
  if (score.level < 1 || score.level > levels) return std::nullopt;
  if (score.turns <= 0 || score.ships < 0) return std::nullopt;
  // Also catches a trailing space, which the splitter swallows. RemovePendingScore rebuilds the
  // name from the numbers, so a score accepted under any other spelling would be listed again
  // after its removal.
  if (PendingScoreText(score) + std::string(ScoreExtension) != fileName) return std::nullopt;
  return score;
}

}  // namespace

bool LoadSwitch(int32_t which) {
  const char* name = SwitchMarker(which);
  if (name == nullptr) return false;
  return MarkerExists(StoragePath(name));
}

bool SaveSwitch(int32_t which, bool on) {
  const char* name = SwitchMarker(which);
  if (name == nullptr) return false;
  fs::path path = StoragePath(name);
  if (path.empty()) return false;
  // Switching off what is already off succeeds, because RemoveMarker counts an absent file as
  // removed.
  return on ? TouchMarker(path) : RemoveMarker(path);
}

std::optional<std::string> ProgressMarkerName(int32_t universe, int32_t level, Difficulty difficulty) {
  const char* suffix = DifficultySuffix(difficulty);
  if (suffix == nullptr) return std::nullopt;
  return "campaign-v1-u" + NumberText(universe) + "-l" + NumberText(level) + suffix;
}

bool MarkLevelCleared(int32_t universe, int32_t level, Difficulty difficulty) {
  try {
    auto name = ProgressMarkerName(universe, level, difficulty);
    if (!name) return false;
    return TouchMarker(StoragePath(*name));
  } catch (...) {
    return false;
  }
}

int32_t HighestClearedLevel(int32_t universe, Difficulty difficulty) {
  const int32_t levels = UniverseLevelCount(universe);
  // Thrown outside the try block, or the catch below would turn a caller's bug into 0.
  if (levels == 0) throw std::out_of_range("Unknown campaign universe");
  try {
    for (int32_t level = levels; level >= 1; --level) {
      auto name = ProgressMarkerName(universe, level, difficulty);
      if (!name) return 0;
      if (MarkerExists(StoragePath(*name))) return level;
    }
  } catch (...) {
  }
  // Both a campaign with nothing cleared and a failed lookup end here.
  return 0;
}

PendingScore MakePendingScore(int32_t universe, int32_t level, Difficulty difficulty, int64_t turns,
                              int64_t ships) {
  PendingScore score;
  score.universe = universe;
  score.level = level;
  // ParseScoreName takes only 0 to 3 here; a score with another value would be stored but never
  // listed.
  score.difficulty = static_cast<int32_t>(difficulty);
  score.turns = turns;
  score.ships = ships;
  score.universeId = UniverseServerId(universe);
  return score;
}

// Universe 3, difficulty 1, level 7, 42 turns and 900 ships give "1003 1 7 42 900". Equal scores
// share one name and so one file.
std::string PendingScoreText(const PendingScore& score) {
  return NumberLine({score.universeId, score.difficulty, score.level, score.turns, score.ships});
}

bool StorePendingScore(const PendingScore& score) {
  try {
    fs::path path = PendingScorePath(score);
    if (path.empty()) return false;
    return TouchMarker(path);
  } catch (...) {
    return false;
  }
}

std::vector<PendingScore> LoadPendingScores() {
  std::vector<PendingScore> scores;
  try {
    fs::path folder = StoragePath("pending-scores");
    if (folder.empty()) return scores;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return scores;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // A listing that breaks off midway still returns the scores gathered so far.
      if (ec) break;
      const fs::path& path = it->path();
      if (path.extension() != ScoreExtension) continue;
      std::error_code typeError;
      if (!it->is_regular_file(typeError) || typeError) continue;
      try {
        // A name the platform cannot even express as text is skipped alone.
        if (auto score = ParseScoreName(path.filename().string())) scores.push_back(*score);
      } catch (...) {
      }
    }
  } catch (...) {
  }
  return scores;
}

// A failed removal goes unreported; the file stays and the next LoadPendingScores can return it
// again.
void RemovePendingScore(const PendingScore& score) {
  try {
    fs::path path = PendingScorePath(score);
    if (!path.empty()) RemoveMarker(path);
  } catch (...) {
  }
}

}  // namespace varnstar

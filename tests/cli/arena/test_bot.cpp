// A scripted outside bot for the arena's tests. It answers what the built-in
// Medium or Hard player bot would do, and misbehaves on the decisions it is
// told to, in the way it is told to:
//
//   arena_test_bot LEVEL [FAULT DECISION]...
//
// LEVEL is medium, hard or idle (always "0"). DECISION counts the states from
// 1. FAULT is one of
//   slow:MS   answer right, but MS milliseconds late
//   garbage   answer a line that is not an order list
//   long      answer a line of 100000 bytes, then go on as usual
//   flood     write without end and never a line break
//   crash     exit with status 3 instead of answering
//   silent    read every later state and never answer again
//   refuse    answer right, plus one order the rules refuse
//   extra     answer right, then at once a second line nobody asked for
//   linger    (any decision) stay on for a minute after END instead of leaving
// It tells its standard error the END line it got. Everything it receives
// is checked against the protocol: a wrong greeting, a map code or a state
// that does not decode exits with status 4.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "maps/map_code.h"
#include "sim/snapshot.h"
#include "tests/cli/arena/built_in_answer.h"

namespace varnstar {
namespace {

int Main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string level = argv[1];
  std::map<int, std::string> faults;
  for (int k = 2; k + 1 < argc; k += 2) faults[std::stoi(argv[k + 1])] = argv[k];

  std::string line;
  if (!std::getline(std::cin, line) || line != "VARNSTAR-BOT 1") return 4;
  if (!std::getline(std::cin, line) || line.rfind("MAP ", 0) != 0 || !DecodeMapCode(line.substr(4))) return 4;
  if (!std::getline(std::cin, line) || (line != "MODE turn" && line != "MODE real")) return 4;
  const MatchMode mode = line == "MODE turn" ? MatchMode::TurnBased : MatchMode::RealTime;
  bool silent = false;
  for (int decision = 1; std::getline(std::cin, line); ++decision) {
    if (line.rfind("END ", 0) == 0) {
      std::fprintf(stderr, "test bot saw %s\n", line.c_str());
      for (const auto& [decision, kind] : faults) {
        if (kind == "linger") std::this_thread::sleep_for(std::chrono::seconds(60));
      }
      return 0;
    }
    if (line.rfind("STATE ", 0) != 0) return 4;
    Match match;
    try {
      match = DecodeSnapshot(line.substr(6), 1, mode, -1);
    } catch (const DecodeError&) {
      return 4;
    }
    if (silent) continue;
    std::vector<Order> orders;
    if (level != "idle") {
      orders = arena_test::BuiltInAnswer(match, level == "hard" ? Difficulty::Hard : Difficulty::Medium);
    }
    const auto fault = faults.find(decision);
    const std::string kind = fault == faults.end() ? "" : fault->second;
    if (kind == "refuse") orders.push_back(Order{0, 0, 1});  // a planet cannot send to itself
    std::string answer = EncodeOrders(orders) + "\n";
    if (kind.rfind("slow:", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(kind.substr(5))));
    } else if (kind == "extra") {
      answer += "1 0 1 1\n";  // in the same write, so it is there before the next state
    } else if (kind == "garbage") {
      answer = "attack everything\n";
    } else if (kind == "long") {
      answer = std::string(100000, '1') + "\n";
    } else if (kind == "flood") {
      const std::string chunk(65536, '7');
      for (;;) std::fwrite(chunk.data(), 1, chunk.size(), stdout);
    } else if (kind == "crash") {
      return 3;
    } else if (kind == "silent") {
      silent = true;
      continue;
    }
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace varnstar

int main(int argc, char** argv) { return varnstar::Main(argc, argv); }

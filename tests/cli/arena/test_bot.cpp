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
//   empty     answer an empty line
//   count     answer an order list whose count is one too many
//   sign      answer an order list with "+5" for its ships
//   long      answer a line of 100000 bytes, then go on as usual
//   flood     write without end and never a line break
//   crash     exit with status 3 instead of answering
//   silent    read every later state and never answer again
//   refuse    answer right, plus one order the rules refuse
//   refusemany  answer right, plus 30 orders the rules refuse
//   extra     answer right, then at once a second line nobody asked for
//   linger    (any decision) stay on for a minute after END instead of leaving
// It tells its standard error the map code and the END line it got, and for every state
// "test bot state TICK limit L first F" (the turn limit and the seat that
// places first, as the state gave them). Everything it receives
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
  if (!std::getline(std::cin, line) || line != "VARNSTAR-BOT 2") return 4;
  // MAP, the code, and the word naming the opponent.
  if (!std::getline(std::cin, line) || line.rfind("MAP ", 0) != 0) return 4;
  const std::size_t wordAt = line.rfind(' ');
  if (wordAt <= 4 || !DecodeMapCode(line.substr(4, wordAt - 4))) return 4;
  std::fprintf(stderr, "test bot map %s\n", line.substr(4).c_str());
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
    // The snapshot, then the turn limit and the seat that places first.
    const std::size_t firstAt = line.rfind(' ');
    const std::size_t limitAt = firstAt == std::string::npos ? firstAt : line.rfind(' ', firstAt - 1);
    if (limitAt == std::string::npos || limitAt < 6) return 4;
    Match match;
    int limit = 0, first = 0;
    try {
      limit = std::stoi(line.substr(limitAt + 1, firstAt - limitAt - 1));
      first = std::stoi(line.substr(firstAt + 1));
      match = DecodeSnapshot(line.substr(6, limitAt - 6), 1, mode, -1);
    } catch (const std::exception&) {
      return 4;
    }
    std::fprintf(stderr, "test bot state %lld limit %d first %d\n", static_cast<long long>(match.tick), limit, first);
    if (silent) continue;
    std::vector<Order> orders;
    if (level != "idle") {
      orders = arena_test::BuiltInAnswer(match, level == "hard" ? Difficulty::Hard : Difficulty::Medium);
    }
    const auto fault = faults.find(decision);
    const std::string kind = fault == faults.end() ? "" : fault->second;
    if (kind == "refuse") orders.push_back(Order{0, 0, 1});  // a planet cannot send to itself
    for (int k = 0; kind == "refusemany" && k < 30; ++k) orders.push_back(Order{0, 0, 1});
    std::string answer = EncodeOrders(orders) + "\n";
    if (kind.rfind("slow:", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(kind.substr(5))));
    } else if (kind == "extra") {
      answer += "1 0 1 1\n";  // in the same write, so it is there before the next state
    } else if (kind == "garbage") {
      answer = "attack everything\n";
    } else if (kind == "empty") {
      answer = "\n";
    } else if (kind == "count") {
      answer = std::to_string(orders.size() + 1) + answer.substr(answer.find_first_not_of("0123456789"));
    } else if (kind == "sign") {
      answer = "1 0 1 +5\n";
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

// A greedy Varnstar arena bot in plain C++ (standard library only): every
// planet that can beat a planet it does not hold sends just enough ships to
// the nearest such planet, strongest planets first. See README.md here.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Planet {
  std::string name;
  long long x = 0, y = 0, owner = 0, ships = 0, production = 0;
};

struct Fleet {
  long long owner = 0, source = 0, destination = 0, ships = 0, launch = 0, arrival = 0;
};

struct State {
  long long tick = 0;
  std::vector<Planet> planets;
  std::vector<Fleet> fleets;
};

bool Read(std::istringstream& in, State& state) {
  long long winner = 0, planets = 0, fleets = 0;
  if (!(in >> state.tick >> winner >> planets)) return false;
  state.planets.resize(static_cast<std::size_t>(std::max(0LL, planets)));
  for (Planet& p : state.planets) {
    if (!(in >> p.name >> p.x >> p.y >> p.owner >> p.ships >> p.production)) return false;
  }
  if (!(in >> fleets)) return false;
  state.fleets.resize(static_cast<std::size_t>(std::max(0LL, fleets)));
  for (Fleet& f : state.fleets) {
    if (!(in >> f.owner >> f.source >> f.destination >> f.ships >> f.launch >> f.arrival)) return false;
  }
  return true;
}

std::string Decide(const State& state) {
  std::vector<std::size_t> mine;
  for (std::size_t i = 0; i < state.planets.size(); ++i) {
    if (state.planets[i].owner == 1) mine.push_back(i);
  }
  std::stable_sort(mine.begin(), mine.end(),
                   [&](std::size_t a, std::size_t b) { return state.planets[a].ships > state.planets[b].ships; });
  std::set<long long> busy;  // targets a fleet of ours already flies to
  for (const Fleet& f : state.fleets) {
    if (f.owner == 1) busy.insert(f.destination);
  }
  std::ostringstream orders;
  int count = 0;
  for (const std::size_t s : mine) {
    const Planet& source = state.planets[s];
    long long bestNeed = 0;
    double bestDistance = 0;
    long long best = -1;
    for (std::size_t t = 0; t < state.planets.size(); ++t) {
      const Planet& target = state.planets[t];
      if (target.owner == 1 || busy.count(static_cast<long long>(t)) != 0) continue;
      // A held planet grows while the fleet flies: allow one turn of it.
      const long long need = target.ships + 1 + (target.owner != 0 ? target.production : 0);
      if (need >= source.ships) continue;  // keep at least one ship home
      const double distance = std::hypot(double(target.x - source.x), double(target.y - source.y));
      if (best < 0 || distance < bestDistance) {
        best = static_cast<long long>(t);
        bestDistance = distance;
        bestNeed = need;
      }
    }
    if (best < 0) continue;
    busy.insert(best);
    orders << ' ' << s << ' ' << best << ' ' << bestNeed;
    ++count;
  }
  return std::to_string(count) + orders.str();
}

}  // namespace

// The build passes the game's version; a bot compiled on its own has none.
#ifndef VARNSTAR_VERSION
#define VARNSTAR_VERSION "(built alone)"
#endif

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "--version")) {
    if (std::string(argv[1]) == "--version") {
      std::cout << "varnstar-greedy-bot " << VARNSTAR_VERSION << '\n';
    } else {
      std::cout << "Usage: varnstar-greedy-bot\n"
                   "An example computer player for varnstar-arena: it reads the arena's bot protocol on\n"
                   "standard input and answers each board with greedy orders on standard output. Play it with\n"
                   "  varnstar-arena --map AV1-42-7-0-50-1-0-1 --player exec:varnstar-greedy-bot --trace\n"
                   "\n"
                   "  --help     shows this text and exits\n"
                   "  --version  shows the version and exits\n";
    }
    return std::cout.flush() ? 0 : 1;
  }
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "END") break;
    if (word != "STATE") continue;  // the greeting, the map and the mode
    State state;
    // An answer is owed for every state, even one this bot cannot read.
    std::cout << (Read(in, state) ? Decide(state) : "0") << '\n' << std::flush;
  }
  return 0;
}

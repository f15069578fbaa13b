#pragma once
// Another program run as a child: its standard input and output are pipes to
// us, its standard error is ours. Nothing here ever blocks longer than the
// caller allows, so a child that stops reading, stops writing or writes
// without end cannot hang the parent.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace varnstar {

// What one Exchange saw besides the bytes it moved.
struct ChildIo {
  bool inputClosed = false;   // the child no longer reads what we write
  bool outputClosed = false;  // the child's output reached its end
};

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();  // ends the child and reaps it if it is still there
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (looked up on PATH unless it names a path) with exactly
  // these arguments, never through a shell. Returns an empty text on
  // success, else the reason in words. Only once per object.
  std::string Start(const std::vector<std::string>& argv);

  // Waits up to timeoutMs (0: only what is ready now) until the child takes
  // some of `toChild` or sends something, then writes what it can (removing
  // it from the front of `toChild`) and appends at most maxBytes of what it
  // sent to `fromChild`. Returns early as soon as anything moved.
  ChildIo Exchange(std::string& toChild, std::string& fromChild, int timeoutMs, std::size_t maxBytes);

  // The child reads end of input from now on.
  void CloseInput();

  // True once the child has ended (waiting up to timeoutMs for it); it is
  // reaped then and Ending() says how.
  bool Ended(int timeoutMs);
  std::string Ending() const;  // "exit status 3", "signal 9"; empty while running

  // Ends the child (and whatever it started in its group) at once and reaps it.
  void Kill();

  struct Body;  // the OS's handles, in the posix or win32 body

 private:
  std::unique_ptr<Body> body;
};

}  // namespace varnstar

#pragma once
// One dispatcher by verb: every message set (handshake and rooms now;
// Friends and scores later) registers its verbs here with a handler that
// reads its own words.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnstar {

struct RequestContext {
  std::string_view address;  // the client's address, for per-address limits
  std::string_view body = {};  // the whole request line, for forwarding it
  bool fromPeer = false;       // forwarded by another node of the same database
};

class Dispatcher {
 public:
  // words[0] is the verb; the handler answers the whole request.
  using Handler = std::function<std::string(const std::vector<std::string_view>& words, const RequestContext&)>;

  // A verb registered twice is a programming error; the second one throws.
  void Register(std::string verb, Handler handler);

  // The answer to one request body: "ERR bad_request" for a body that is not
  // a well-formed request line or whose verb nobody registered.
  std::string Dispatch(std::string_view body, const RequestContext& context) const;

 private:
  std::unordered_map<std::string, Handler> handlers_;
};

}  // namespace varnstar

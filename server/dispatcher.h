#pragma once
// One dispatcher by verb: every message set (handshake and rooms now;
// Friends and scores later) registers its verbs here with a handler that
// reads its own words.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnstar {

// A request a handler hands to another node instead of answering it here.
struct ForwardRequestTo {
  std::string node;            // the owner's --node-url
  bool answerHereOnFailure = false;  // QUICK: pair here when the waiter's node is gone
  // What the node was looked up by, forgotten when the forward fails.
  std::string token;
  std::string code;
};

// A room request's room, when this node holds it after the request.
struct RoomHolder {
  bool here = false;
  std::string openedCode;  // the code of the room a CREATE opened
};

struct RequestContext {
  std::string_view address;  // the client's address, for per-address limits
  std::string_view body = {};  // the whole request line, for forwarding it
  bool fromPeer = false;       // forwarded by another node of the same database
  // Set by a handler that returns no answer because the request goes to
  // another node; null where forwarding is not possible.
  std::optional<ForwardRequestTo>* forward = nullptr;
  RoomHolder* holder = nullptr;
  // Given on a network thread: a handler that would have to wait on the
  // database sets it and answers nothing, and the request is run again on
  // the store's threads (where this is null).
  bool* deferred = nullptr;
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

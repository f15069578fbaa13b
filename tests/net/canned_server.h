#pragma once
// Stands in for the server in the clients' tests: every request a client
// starts waits here until the test answers it (or fails it).

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/background.h"
#include "net/transport.h"

namespace varnstar::testing {

class CannedServer {
 public:
  RequestStarter Starter() {
    return [this](const std::string& body) {
      auto result = std::make_shared<RequestResult>();
      sent.push_back(body);
      waiting.push_back(result);
      return BackgroundRequest(result);
    };
  }
  void Answer(const std::string& text) {
    ASSERT_FALSE(waiting.empty()) << "no request in flight";
    waiting.front()->SetAnswer(text);
    waiting.pop_front();
  }
  void Fail(const char* message = MatchRequestFailedMessage) {
    ASSERT_FALSE(waiting.empty()) << "no request in flight";
    waiting.front()->SetFailure(std::make_exception_ptr(TransportError(message)));
    waiting.pop_front();
  }
  std::vector<std::string> sent;
  std::deque<std::shared_ptr<RequestResult>> waiting;
};

}  // namespace varnstar::testing

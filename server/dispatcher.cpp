/*
 * Looks up the first word of a request line in a table filled through Register, and hands the
 * split line to the handler found there.
 */
#include "server/dispatcher.h"

#include <stdexcept>

#include "protocol/messages.h"
#include "protocol/requests.h"
#include "protocol/room_answer.h"

namespace varnstar {

void Dispatcher::Register(std::string verb, Handler handler) {
  // The verb is copied into the table, not moved, because the error text still reads it.
  if (!handlers_.emplace(verb, std::move(handler)).second) throw std::logic_error("verb registered twice: " + verb);
}

std::string Dispatcher::Dispatch(std::string_view body, const RequestContext& context) const {
  std::optional<std::vector<std::string_view>> words = SplitRequestLine(body);
  if (!words) return WriteErrorAnswer(BadRequestError);
  auto it = handlers_.find(std::string((*words)[0]));
  if (it == handlers_.end()) return WriteErrorAnswer(BadRequestError);
  return it->second(*words, context);
}

}  // namespace varnstar

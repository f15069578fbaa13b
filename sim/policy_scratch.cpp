#include "sim/policy_scratch.h"

namespace varnstar::policy_detail {

PolicyScratch& ThreadScratch() {
  thread_local PolicyScratch scratch;
  return scratch;
}

}  // namespace varnstar::policy_detail

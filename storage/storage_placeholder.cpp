// Replaced by the storage sources as they arrive.
namespace varnstar {}

// Replaced by the map sources as they arrive.
namespace varnstar {}

namespace varnstar {}

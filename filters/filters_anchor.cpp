// Keeps the framework library non-empty while its first classes are written.
namespace filters {
int frameworkAnchor() { return 0; }
} // namespace filters

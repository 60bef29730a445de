// Keeps the resource library non-empty.
namespace resources { int anchor() { return 0; } }

// An empty program: linking a layer's whole archive into it, with only the
// layers below, fails the build when the layer calls a layer above it.
int main() { return 0; }

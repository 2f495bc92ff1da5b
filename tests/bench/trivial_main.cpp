// The floor of the launcher benchmark: a GUI program that does nothing.
int wmain() { return 0; }

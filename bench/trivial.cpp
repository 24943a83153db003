// A program that does nothing, linked statically: the start-up floor.
int main() { return 0; }

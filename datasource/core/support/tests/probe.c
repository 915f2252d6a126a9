/* A program that only carries a version block for the version tests. */
int main(void) { return 0; }

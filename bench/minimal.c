/* The smallest program there is: the start-up benchmark's measure of what
   starting any process costs on this machine. */
int main(void) { return 0; }

// The precompiled headers of programs need a program to belong to.
int main() { return 0; }

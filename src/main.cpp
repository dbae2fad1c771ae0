// Returns zero at once, without starting the server or delivery task.
int main(){}

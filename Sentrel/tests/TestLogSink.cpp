// The log sink of the bundle's code in these tests: lines are dropped.
void WriteLogMessage(int, const char*) {}

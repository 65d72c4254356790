/* A library whose StartService fails; StopService is never reached. */
__attribute__((visibility("default"))) int StartService(void)
{
    return 1;
}

__attribute__((visibility("default"))) int StopService(void)
{
    return 0;
}

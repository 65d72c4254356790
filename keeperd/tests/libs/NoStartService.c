/* A library with StopService but no StartService. */
__attribute__((visibility("default"))) int StopService(void)
{
    return 0;
}

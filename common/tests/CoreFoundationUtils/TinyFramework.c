/* The executable of a tiny framework bundle for the bundle-loading test. */
int TinyAnswer(void)
{
    return 42;
}

/* A library of nobody's trusted code, for the attacks that load code into a
 * signed program (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT): it does nothing but
 * answer the audit interface's first call, so that the loader keeps it. */
unsigned int la_version(unsigned int version);

unsigned int la_version(unsigned int version)
{
    return version;
}

// Reads a host service table past its door.
int support_entry(void* arg) { return host_table<SupportServices>(HOST_TABLE_SUPPORT)->slot2(arg); }

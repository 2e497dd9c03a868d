flow=%d\n

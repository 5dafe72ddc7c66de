// Keeps the portable part of the support library a non-empty unit while it
// has no other source.

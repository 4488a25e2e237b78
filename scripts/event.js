// Filled in with the event handling of every page.

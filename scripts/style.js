// Filled in with the style rules of every page.

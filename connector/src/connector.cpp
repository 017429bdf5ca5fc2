// connector: sources arrive with their issues.

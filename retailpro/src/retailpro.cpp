// retailpro: sources arrive with their issues.

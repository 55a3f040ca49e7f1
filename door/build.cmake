# filled in as the pieces arrive

"""World server: the game server and content server peer of the client, with a demo world."""

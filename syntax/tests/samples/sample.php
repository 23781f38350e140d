<?php
// say hello
function greet(string $name): string {
    return "Hello " . $name;
}
echo greet("world");

using System;

namespace Demo {
    // Says hello.
    public class Greeter {
        public string Greet(string name) => $"Hello {name}";
        public int Count = 42;
    }
}

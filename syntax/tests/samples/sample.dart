// A greeting.
class Greeter {
  final String name;
  Greeter(this.name);
  String greet() => 'Hello $name';
}
void main() { print(Greeter('x').greet()); }

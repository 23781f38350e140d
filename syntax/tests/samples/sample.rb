# A greeter
class Greeter
  def greet(name)
    puts "Hello #{name}"
    :done
  end
end

# A greeter
defmodule Greeter do
  def hello(name) do
    IO.puts("Hello #{name}")
    :ok
  end
end
